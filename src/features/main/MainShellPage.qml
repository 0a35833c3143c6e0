pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/home": the three tabs, each with its own navigator. The same three root pages move
// between the wide left pane and the compact tab roots, so they keep their state.
Item {
    id: shellView
    objectName: "main-shell"
    property var route
    readonly property bool isMainShell: true
    readonly property MainShellController shell: App.createShell(route ? route.arguments : undefined, shellView)
    readonly property bool wide: shell.wide
    property var rootHosts: [null, null, null]
    property var roots: [null, null, null]
    readonly property var navigators: [shell.discoverNavigator, shell.vocabularyNavigator, shell.settingsNavigator]
    readonly property var tabKeys: ["nav.discover", "nav.vocabulary", "nav.settings"]
    // Wide: the left pane's stored width, and the slide that shuts it while the player is expanded.
    WideLeftPaneWidth { id: leftWidth; windowWidth: shellView.width }
    property real leftOpen: shell.expansion.expanded ? 0 : 1
    Behavior on leftOpen { NumberAnimation { duration: 280; easing.type: Easing.InOutCubic } }
    // Notices without a usable context land over the detail pane.
    Binding { target: Notices; property: "defaultPane"; value: shellView.wide ? detail : null }

    function handleBack() { return shell.onPopInvoked(false) }

    function registerRootHost(navId, host) {
        rootHosts[navId - 1] = host
        placeRoots()
    }

    // Compact: each root page sits in its tab's root; wide: the current one in the left pane.
    function placeRoots() {
        for (let k = 0; k < 3; ++k) {
            const page = roots[k]
            if (!page)
                continue
            const host = rootHosts[k]
            const target = wide ? leftSlot : (host ? host.contentSlot : holder)
            if (page.parent !== target)
                page.parent = target
            page.visible = wide ? k === shell.currentIndex : true
        }
    }

    function makeRoot(k) {
        const names = ["discover tab root", "vocabulary tab root", "settings tab root"]
        const component = Qt.createComponent(App.tabRootPage(k + 1))
        const page = component.createObject(holder, { "objectName": names[k], "navId": k + 1, "shell": shell })
        if (page) {
            page.anchors.fill = Qt.binding(function() { return page.parent })
        }
        return page
    }

    Component.onCompleted: {
        const made = []
        for (let k = 0; k < 3; ++k)
            made.push(makeRoot(k))
        roots = made
        shell.settingsTabRoot = made[2]
        placeRoots()
        Qt.callLater(shell.afterFirstFrame)
    }
    onWideChanged: placeRoots()
    Connections {
        target: shellView.shell
        function onCurrentIndexChanged() { shellView.placeRoots() }
    }

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }
    Item { id: holder; visible: false }

    // Wide: the left section (the pane with the current tab's root page and the tab pill, then
    // the split handle) clipped to its animated width, so it slides out to the left.
    Item {
        id: leftSection
        objectName: "wide-left-section"
        visible: shellView.wide
        clip: true
        width: shellView.wide ? LayoutRules.leftSectionWidth(leftWidth.effectiveWidth, shellView.leftOpen) : 0
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        Rectangle {
            id: leftPane
            objectName: "wide-left-pane"
            readonly property bool noticePane: true
            width: leftWidth.effectiveWidth
            height: parent.height
            color: Theme.tokens.pageBackground
            Item {
                id: leftSlot
                anchors.fill: parent
                clip: true
            }
            GlassSurface {
                objectName: "wide-tab-pill"
                anchors.fill: strip
                anchors.margins: -6
                radius: 999
            }
            TabStrip {
                id: strip
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                          leftMargin: 30; rightMargin: 30; bottomMargin: 18 + App.metrics.bottomInset }
                shellPage: shellView
            }
        }
        SplitDragHandle {
            id: handle
            objectName: "wide-split-handle"
            x: leftPane.width
            height: parent.height
            onDragged: function(dx) { leftWidth.drag(dx) }
            onDragEnded: leftWidth.commit()
        }
    }

    Item {
        id: detail
        objectName: "wide-detail-pane"
        readonly property bool noticePane: shellView.wide
        anchors { left: leftSection.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        Repeater {
            model: 3
            NavigatorView {
                required property int index
                objectName: "shell nested nav " + (index + 1)
                anchors.fill: parent
                navigator: shellView.navigators[index]
                visible: shellView.shell.currentIndex === index
            }
        }
    }

    // Wide: the mini player's place at the bottom right of the detail pane.
    Item {
        objectName: "wide-mini-player"
        visible: shellView.wide && shellView.shell.topRouteNames[shellView.shell.currentIndex] !== "/review"
        width: 420
        height: 0
        anchors { right: parent.right; bottom: parent.bottom; rightMargin: 16; bottomMargin: 12 + App.metrics.bottomInset }
    }

    // Compact: the floating tab bar, the bottom search field or the side rail.
    CompactBottomChrome {
        anchors.fill: parent
        visible: !shellView.wide
        shellPage: shellView
    }

    component TabItem: Rectangle {
        id: tabItem
        property int index_
        property var shellPage
        visible: shellPage !== null
        objectName: "tabbar-item-" + (index_ + 1)
        readonly property bool current: shellPage !== null && shellPage.shell.currentIndex === index_
        radius: height / 2
        color: current && shellPage ? Theme.tokens.accentSoft : "transparent"
        Label {
            anchors.centerIn: parent
            text: tabItem.shellPage ? qsTr(tabItem.shellPage.tabKeys[tabItem.index_]) : ""
            color: tabItem.current ? Theme.tokens.accentStrong : Theme.tokens.textSecondary
            font.weight: tabItem.current ? Font.DemiBold : Font.Normal
            font.pixelSize: 15
        }
        MouseArea { anchors.fill: parent; onClicked: tabItem.shellPage.shell.onTabSelected(tabItem.index_) }
    }

    component TabStrip: Row {
        id: stripRoot
        property var shellPage
        height: 44
        spacing: 6
        Repeater {
            model: 3
            TabItem {
                required property int index
                width: (stripRoot.width - 2 * 6 - 44) / 3
                height: 40
                index_: index
                shellPage: stripRoot.shellPage
            }
        }
        SearchButton {
            width: 40
            height: 40
            onClicked: stripRoot.shellPage.shell.openSearch()
        }
    }

    component SearchButton: Item {
        id: searchButton
        objectName: "tabbar-search"
        signal clicked()
        Label {
            anchors.centerIn: parent
            text: "\u2315"
            font.pixelSize: 22
            color: Theme.tokens.textSecondary
        }
        MouseArea { anchors.fill: parent; onClicked: searchButton.clicked() }
    }
}
