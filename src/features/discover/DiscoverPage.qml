import QtQuick
import Merlowave

// Not "pragma ComponentBehavior: Bound": Qt 6.4 then refuses to let a delegate's Loader make the
// category page ("outside its creation context"), and without it the linter cannot follow ids
// into delegates.
// qmllint disable unqualified

// The Discover tab's root: the strip of top tabs (the Library, then the categories in the
// listener's order) over a pager with one page per tab, and the editor's entry at the strip's
// end. The selected tab and every genre's data live in the controller.
Rectangle {
    id: page
    objectName: "discover-page"
    property int navId: 1
    property var shell: null
    readonly property DiscoverController controller: DiscoverScreens.controller()
    // The pager's pages, taken when the page builds and again after the editor closes.
    property var pages: []
    property bool tapAnimating: false
    property bool handingOff: false
    color: Theme.tokens.pageBackground

    function selectTab(index) {
        page.controller.selectTab(index)
        if (page.shell)
            page.shell.visibility.reset()
    }
    function onNavTap(index) {
        if (index === page.controller.selectedTab)
            return
        page.tapAnimating = true
        page.selectTab(index)
        pagerAnim.stop()
        pagerAnim.from = pager.contentX
        pagerAnim.to = pager.pageX(index)
        pagerAnim.start()
    }
    function rebuildPages() {
        page.pages = page.controller.tabs
    }

    Component.onCompleted: {
        rebuildPages()
        pager.positionViewAtIndex(page.controller.selectedTab, ListView.Beginning)
    }
    Connections {
        target: page.controller
        // A selection made elsewhere (not by this page's strip or pager) moves the pager too.
        function onSelectedTabChanged() {
            const tab = page.controller.selectedTab
            if (!page.tapAnimating && !page.handingOff && !pager.moving && Math.round(pager.position) !== tab)
                pager.positionViewAtIndex(tab, ListView.Beginning)
        }
        function onNavEditClosed(tab) {
            page.rebuildPages()
            if (page.shell)
                page.shell.visibility.reset()
            jumpAfterEdit.tab = tab
            jumpAfterEdit.restart()
        }
    }
    // After the next frame: the pager has its new pages.
    Timer {
        id: jumpAfterEdit
        property int tab: 0
        interval: 0
        onTriggered: pager.positionViewAtIndex(tab, ListView.Beginning)
    }

    AdaptiveContentWidth {
        anchors.fill: parent

        // Tab strip.
        Item {
            id: strip
            objectName: "discover-top-nav"
            width: parent.width
            height: 48
            ListView {
                id: labels
                objectName: "discover-top-nav-labels"
                anchors.fill: parent
                leftMargin: 20
                rightMargin: 64
                orientation: ListView.Horizontal
                spacing: 22
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: page.controller.tabs
                property int revealed: -1
                function reveal() {
                    const index = page.controller.selectedTab
                    if (index === revealed || index < 0 || index >= count)
                        return
                    revealed = index
                    const item = itemAtIndex(index)
                    if (!item)
                        return positionViewAtIndex(index, ListView.Center)
                    const target = Math.max(originX - leftMargin, Math.min(item.x + item.width / 2 - width / 2,
                                                                          originX + contentWidth + rightMargin - width))
                    revealAnim.stop()
                    revealAnim.from = contentX
                    revealAnim.to = target
                    revealAnim.start()
                }
                NumberAnimation { id: revealAnim; target: labels; property: "contentX"; duration: 240; easing.type: Easing.OutCubic }
                Connections {
                    target: page.controller
                    function onSelectedTabChanged() { revealLater.restart() }
                }
                onCountChanged: { revealed = -1; revealLater.restart() }
                Timer { id: revealLater; interval: 0; onTriggered: labels.reveal() }
                delegate: Item {
                    id: entry
                    required property int index
                    required property var modelData
                    readonly property real emphasis: pager.emphasisOf(index)
                    objectName: "discover-tab-" + index
                    width: label.implicitWidth
                    height: labels.height
                    Accessible.role: Accessible.Button
                    Accessible.name: entry.modelData.label
                    Accessible.selected: index === page.controller.selectedTab
                    Accessible.onPressAction: page.onNavTap(index)
                    PagedTabLabel {
                        id: label
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.label
                        emphasis: entry.emphasis
                        selectedFont.pixelSize: 18
                        selectedFont.weight: 800
                        selectedFont.family: Theme.fontFamily
                        unselectedFont.pixelSize: 15
                        unselectedFont.weight: 600
                        unselectedFont.family: Theme.fontFamily
                        selectedColor: Theme.scheme.onSurface
                        unselectedColor: Theme.secondaryText
                        indicatorColor: Theme.tokens.accent
                        indicatorHeight: 3.5
                        indicatorGap: 6
                    }
                    TapHandler { onTapped: page.onNavTap(entry.index) }
                }
            }
            // The editor's entry, over the strip's end where the labels fade out.
            Item {
                id: editEntry
                objectName: "discover-nav-edit-entry"
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                width: 64
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("discover.navEdit.title")
                Accessible.onPressAction: DiscoverScreens.openNavEdit()
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.alpha(page.color, 0) }
                        GradientStop { position: 0.4; color: page.color }
                        GradientStop { position: 1; color: page.color }
                    }
                }
                Column {
                    anchors { right: parent.right; rightMargin: 18; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    Repeater {
                        model: 3
                        Rectangle { width: 20; height: 2; radius: 1; color: Theme.scheme.onSurface }
                    }
                }
                TapHandler { onTapped: DiscoverScreens.openNavEdit() }
            }
        }

        // Pager.
        ListView {
            id: pager
            objectName: "discover-pager"
            anchors { top: strip.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: page.pages
            readonly property real position: width > 0 ? contentX / width : page.controller.selectedTab
            function pageX(index) { return index * width }
            function emphasisOf(index) {
                if (width <= 0 || count === 0)
                    return index === page.controller.selectedTab ? 1 : 0
                return Math.max(0, Math.min(1, 1 - Math.abs(position - index)))
            }
            readonly property bool settled: !page.tapAnimating && !page.handingOff && !moving && !dragging
                && !flicking
            function inPlace() {
                return Math.abs(contentX - originX - pageX(page.controller.selectedTab)) <= 0.5
            }
            // Nothing while a swipe, a tap's animation or a hand-off has the content.
            function keepSelectedInView() {
                if (settled && width > 0 && count > 0 && !inPlace())
                    positionViewAtIndex(page.controller.selectedTab, ListView.Beginning)
            }
            // The shell builds this page in a hidden holder of no size, then moves it into its tab
            // (and between the wide and compact places). The list is laid out some frames after
            // each move and leaves its content at the start, so the selected page is brought back
            // on every frame for a while after each move.
            function bringBack() {
                keepInView.tries = 0
                keepInView.restart()
            }
            onWidthChanged: bringBack()
            onCountChanged: bringBack()
            onVisibleChanged: bringBack()
            onContentXChanged: if (settled && !inPlace()) bringBack()
            onOriginXChanged: bringBack()
            Timer {
                id: keepInView
                property int tries: 0
                interval: 16
                repeat: true
                // Half a second of frames after the last move.
                onTriggered: {
                    pager.keepSelectedInView()
                    if (++tries >= 30)
                        stop()
                }
            }
            // A swipe that settles on another page selects it (a tap's animation does not).
            onMovementEnded: {
                if (page.tapAnimating || page.handingOff)
                    return
                const index = Math.round(position)
                if (index >= 0 && index < count && index !== page.controller.selectedTab)
                    page.selectTab(index)
            }
            NumberAnimation {
                id: pagerAnim
                target: pager
                property: "contentX"
                duration: 280
                easing.type: Easing.OutCubic
                onStopped: {
                    const handedOff = page.handingOff
                    page.tapAnimating = false
                    page.handingOff = false
                    duration = 280
                    const index = Math.round(pager.position)
                    if (handedOff && index !== page.controller.selectedTab)
                        page.selectTab(index)
                }
            }
            // A nested horizontal drag past its end moves the pager; its release settles it.
            readonly property QtObject handOff: QtObject {
                function drag(delta) {
                    page.handingOff = true
                    const max = Math.max(0, pager.contentWidth - pager.width)
                    pager.contentX = Math.max(0, Math.min(max, pager.contentX + delta))
                }
                function release(fingerVelocity) {
                    const target = DiscoverGeometry.handOffTarget(pager.position, fingerVelocity, pager.count)
                    pagerAnim.stop()
                    pagerAnim.duration = 260
                    pagerAnim.from = pager.contentX
                    pagerAnim.to = pager.pageX(target)
                    pagerAnim.start()
                }
            }
            delegate: Item {
                id: pageSlot
                required property int index
                required property var modelData
                width: pager.width
                height: pager.height
                Loader {
                    objectName: "discover-library-page"
                    anchors.fill: parent
                    active: pageSlot.modelData.genreId === ""
                    source: active ? DiscoverScreens.libraryViewUrl() : ""
                    onLoaded: if (item.hasOwnProperty("shell")) item.shell = page.shell
                }
                Loader {
                    anchors.fill: parent
                    active: pageSlot.modelData.genreId !== ""
                    sourceComponent: categoryPage
                    onLoaded: {
                        item.handOff = pager.handOff
                        item.shell = page.shell
                        item.genreId = pageSlot.modelData.genreId
                    }
                }
            }
            Component {
                id: categoryPage
                DiscoverCategoryView {}
            }
        }
    }
}
