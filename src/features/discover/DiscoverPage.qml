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
    property bool handingOff: false
    // A finger is down on a nested strip: the strip has the drag, and hands on what passes its ends.
    property bool nestedHeld: false
    color: Theme.tokens.pageBackground

    function selectTab(index) {
        page.controller.selectTab(index)
        if (page.shell)
            page.shell.visibility.reset()
    }
    function onNavTap(index) {
        if (index === page.controller.selectedTab)
            return
        page.selectTab(index)
    }
    function rebuildPages() {
        page.pages = page.controller.tabs
    }

    Component.onCompleted: {
        rebuildPages()
        pager.show(false)
    }
    Connections {
        target: page.controller
        // Taps and selections made elsewhere move the pager; a swipe has moved it already.
        function onSelectedTabChanged() {
            if (!page.handingOff)
                pager.show(true)
        }
        function onNavEditClosed(tab) {
            page.rebuildPages()
            if (page.shell)
                page.shell.visibility.reset()
            pager.show(false)
        }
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
                // The labels end where the editor's entry begins, so none sits under it.
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: editEntry.left }
                leftMargin: 20
                rightMargin: 12
                orientation: ListView.Horizontal
                spacing: 22
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: page.controller.tabs
                // The selected label is brought to the middle as far as the ends allow: animated
                // after a selection, at once after a resize (the old place means nothing then).
                property int revealed: -1
                property bool revealAnimated: false
                function reveal() {
                    const index = page.controller.selectedTab
                    if (index === revealed || index < 0 || index >= count || width <= 0)
                        return
                    revealed = index
                    revealAnim.stop()
                    const item = itemAtIndex(index)
                    if (!item)
                        return positionViewAtIndex(index, ListView.Center)
                    const target = Math.max(originX - leftMargin, Math.min(item.x + item.width / 2 - width / 2,
                                                                          originX + contentWidth + rightMargin - width))
                    if (!revealAnimated || Math.abs(target - contentX) < 0.5) {
                        contentX = target
                        return
                    }
                    revealAnim.from = contentX
                    revealAnim.to = target
                    revealAnim.start()
                }
                function revealLater(animated) {
                    revealAnimated = animated
                    revealTimer.restart()
                }
                NumberAnimation { id: revealAnim; target: labels; property: "contentX"; duration: 240; easing.type: Easing.OutCubic }
                Connections {
                    target: page.controller
                    function onSelectedTabChanged() { labels.revealLater(true) }
                }
                onCountChanged: { revealed = -1; revealLater(false) }
                onWidthChanged: { revealed = -1; revealLater(false) }
                // The finger has the strip.
                onDraggingChanged: if (dragging) revealAnim.stop()
                Timer { id: revealTimer; interval: 0; onTriggered: labels.reveal() }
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
            // While labels lie beyond either end, that end fades out.
            Rectangle {
                objectName: "discover-top-nav-fade-start"
                anchors { left: labels.left; top: parent.top; bottom: parent.bottom }
                width: 24
                opacity: labels.atXBeginning ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 120 } }
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: page.color }
                    GradientStop { position: 1; color: Theme.alpha(page.color, 0) }
                }
            }
            Rectangle {
                objectName: "discover-top-nav-fade"
                anchors { right: labels.right; top: parent.top; bottom: parent.bottom }
                width: 24
                opacity: labels.atXEnd ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 120 } }
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.alpha(page.color, 0) }
                    GradientStop { position: 1; color: page.color }
                }
            }
            // The editor's entry, beside the strip's end.
            Item {
                id: editEntry
                objectName: "discover-nav-edit-entry"
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                width: 56
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("discover.navEdit.title")
                Accessible.onPressAction: DiscoverScreens.openNavEdit()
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

        // Pager. The list's current index is the page it shows: with the range strictly enforced
        // the list itself puts that page back after every resize, move into another parent or
        // model change, and a swipe moves the index with the finger.
        ListView {
            id: pager
            objectName: "discover-pager"
            anchors { top: strip.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            preferredHighlightBegin: 0
            preferredHighlightEnd: width
            // A tap's animation: the list moves to its new current page.
            highlightMoveDuration: 280
            highlightMoveVelocity: -1
            highlightResizeDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            interactive: !page.nestedHeld
            clip: true
            // Every page stays built: a page made on the way is placed where the list estimates
            // it, and after a resize that estimate is stale, so a tap's move stopped short. The
            // home page's first frame has only the page in view; the others follow it.
            cacheBuffer: page.shell && !page.shell.shown ? 0 : Math.max(0, width * count)
            model: page.pages
            readonly property real position: width > 0 ? (contentX - originX) / width : page.controller.selectedTab
            function pageX(index) { return originX + index * width }
            function emphasisOf(index) {
                if (width <= 0 || count === 0)
                    return index === page.controller.selectedTab ? 1 : 0
                return Math.max(0, Math.min(1, 1 - Math.abs(position - index)))
            }
            // The selected tab, as far as the pages reach.
            function show(animated) {
                const tab = Math.max(0, Math.min(count - 1, page.controller.selectedTab))
                if (count === 0 || tab === currentIndex && animated)
                    return
                currentIndex = tab
                if (!animated)
                    positionViewAtIndex(tab, ListView.Beginning)
            }
            // Once per event-loop turn, however often the index moves in one.
            Timer {
                id: putBack
                interval: 0
                onTriggered: pager.show(true)
            }
            // Only a finger's move selects the page it settles on: a tap sets the new page at
            // once, so the tabs it passes on the way are never selected, and the list's own
            // settling after a resize selects nothing.
            property bool swiping: false
            onDraggingChanged: if (dragging) swiping = true
            onMovementEnded: {
                if (!swiping || page.handingOff)
                    return
                swiping = false
                const index = Math.max(0, Math.min(count - 1, Math.round(position)))
                if (index !== currentIndex)
                    currentIndex = index
                if (index !== page.controller.selectedTab)
                    page.selectTab(index)
            }
            // The list may move its current page while it settles; outside a swipe or a
            // hand-off the selected tab wins.
            onCurrentIndexChanged: {
                if (!swiping && !dragging && !page.handingOff && count > 0
                        && currentIndex !== Math.min(count - 1, page.controller.selectedTab))
                    putBack.restart()
            }
            NumberAnimation {
                id: handOffAnim
                target: pager
                property: "contentX"
                duration: 260
                easing.type: Easing.OutCubic
                onStopped: {
                    page.handingOff = false
                    const index = Math.max(0, Math.min(pager.count - 1, Math.round(pager.position)))
                    pager.currentIndex = index
                    if (index !== page.controller.selectedTab)
                        page.selectTab(index)
                }
            }
            // A nested strip's drag past its ends moves the pager; the finger's release settles it.
            readonly property QtObject handOff: QtObject {
                // The pager's offset when the finger first carried it, and whether it has.
                property real from: 0
                property bool moved: false
                function hold() { page.nestedHeld = true }
                // `offset`: how far the finger has gone past the strip's end (positive: towards
                // the next page).
                function move(offset) {
                    if (!moved) {
                        handOffAnim.stop()
                        moved = true
                        page.handingOff = true
                        from = pager.contentX - pager.originX
                    }
                    const max = Math.max(0, pager.contentWidth - pager.width)
                    pager.contentX = pager.originX + Math.max(0, Math.min(max, from + offset))
                }
                function release(fingerVelocity) {
                    page.nestedHeld = false
                    if (!moved)
                        return
                    moved = false
                    const target = DiscoverGeometry.handOffTarget(pager.position, fingerVelocity, pager.count)
                    handOffAnim.stop()
                    handOffAnim.from = pager.contentX
                    handOffAnim.to = pager.pageX(target)
                    handOffAnim.start()
                }
            }
            delegate: Item {
                id: pageSlot
                required property int index
                required property var modelData
                // Before the home page's first frame only the selected page is filled; the list
                // also lays out the pages that touch it.
                readonly property bool filled: !page.shell || page.shell.shown
                    || index === page.controller.selectedTab
                width: pager.width
                height: pager.height
                Loader {
                    objectName: "discover-library-page"
                    anchors.fill: parent
                    active: pageSlot.filled && pageSlot.modelData.genreId === ""
                    source: active ? DiscoverScreens.libraryViewUrl() : ""
                    onLoaded: if (item.hasOwnProperty("shell")) item.shell = page.shell
                }
                Loader {
                    anchors.fill: parent
                    active: pageSlot.filled && pageSlot.modelData.genreId !== ""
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
