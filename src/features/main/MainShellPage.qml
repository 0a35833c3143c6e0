pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// "/home": the three tabs, each with its own navigator. The same three root pages move
// between the wide left pane and the compact tab roots, so they keep their state.
Item {
    id: shellView
    objectName: "main-shell"
    property var route
    readonly property bool isMainShell: true
    readonly property MainShellController shell: ShellScreens.createShell(route ? route.arguments : undefined, 0, shellView)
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
        ensureRoot(shell.currentIndex)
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

    // The tab in view first; the others once the first frame is on screen (or when shown).
    function ensureRoot(k) {
        if (k < 0 || k > 2 || roots[k])
            return
        const made = roots.slice()
        made[k] = makeRoot(k)
        roots = made
        if (k === 2)
            shell.settingsTabRoot = made[2]
    }

    Component.onCompleted: {
        placeRoots()
        shell.watchForShownFrame(shellView)
    }
    Connections {
        target: shellView.shell
        function onShownOnScreen() {
            for (let k = 0; k < 3; ++k)
                shellView.ensureRoot(k)
            shellView.placeRoots()
            shellView.shell.afterFirstFrame()
        }
    }
    onWideChanged: placeRoots()
    Connections {
        target: shellView.shell
        function onCurrentIndexChanged() { shellView.placeRoots() }
    }
    Connections {
        target: shellView.shell
        function onMinorModePromptRequested() {
            Dialogs.showAdaptiveSheet(shellView, Theme.tokens.surface, minorModePrompt, { dismissible: false })
        }
    }
    Component {
        id: minorModePrompt
        MinorModePrompt { prompt: MinorModeScreens.createLaunchPrompt(shellView.shell, shellView) }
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
            // The tab row: the pill takes what the search button leaves, 12 apart.
            Item {
                id: wideTabRow
                objectName: "wide-tab-row"
                height: 64
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                          leftMargin: 24; rightMargin: 24; bottomMargin: 12 + App.metrics.bottomInset }
                TabPillBar {
                    objectName: "wide-tab-pill"
                    anchors { left: parent.left; right: wideSearch.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    height: 64
                    shell: shellView.shell
                    tabKeys: shellView.tabKeys
                }
                SearchCircleButton {
                    id: wideSearch
                    shell: shellView.shell
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                }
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
        id: wideMini
        objectName: "wide-mini-player"
        readonly property var topNavRoute: shellView.navigators[shellView.shell.currentIndex].top
        visible: shellView.wide && shellView.shell.topRouteNames[shellView.shell.currentIndex] !== "/review"
        width: 420
        height: 0
        anchors { right: parent.right; bottom: parent.bottom; rightMargin: 16; bottomMargin: 12 + App.metrics.bottomInset }
        MiniPlayer {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            hiddenForGuid: wideMini.topNavRoute && wideMini.topNavRoute.name === "/episode"
                ? PlayerScreens.episodeGuidOf(wideMini.topNavRoute.arguments) : ""
        }
    }

    // Compact: the floating tab bar, the bottom search field or the side rail. Made only while
    // compact, from a URL, so a wide start loads none of it.
    Loader {
        objectName: "compact-chrome"
        anchors.fill: parent
        active: !shellView.wide
        function make() {
            if (active && !item)
                setSource(Qt.resolvedUrl("CompactBottomChrome.qml"), { shellPage: shellView })
        }
        onActiveChanged: make()
        Component.onCompleted: make()
    }
}
