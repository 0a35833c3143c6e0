import QtQuick
import QtQuick.Controls
import Merlowave
import "qrc:/app/navigation"

// "/home": the three tabs, each with its own navigator. The same three root pages move
// between the wide left pane and the compact tab roots, so they keep their state.
Item {
    id: shellView
    objectName: "main-shell"
    property var route
    readonly property bool isMainShell: true
    readonly property var tokens: App.theme.tokens
    readonly property MainShellController shell: App.createShell(route ? route.arguments : undefined, shellView)
    readonly property bool wide: shell.wide
    property var rootHosts: [null, null, null]
    property var roots: [null, null, null]
    readonly property var navigators: [shell.discoverNavigator, shell.vocabularyNavigator, shell.settingsNavigator]
    readonly property var tabKeys: ["nav.discover", "nav.vocabulary", "nav.settings"]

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
        const paths = ["features/discover/DiscoverPage.qml", "features/vocabulary/VocabularyPage.qml",
                       "features/settings/SettingsTab.qml"]
        const names = ["discover tab root", "vocabulary tab root", "settings tab root"]
        const component = Qt.createComponent(App.pageUrlOr(paths[k], "app/standins/TabRootStandin.qml"))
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
        target: shell
        function onCurrentIndexChanged() { shellView.placeRoots() }
    }

    Rectangle { anchors.fill: parent; color: tokens.pageBackground }
    Item { id: holder; visible: false }

    // Wide: left pane with the tab strip and the current tab's root page.
    Rectangle {
        id: leftPane
        objectName: "wide-left-pane"
        visible: wide && !shell.expansion.expanded
        width: visible ? 400 : 0
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: tokens.pageBackground
        TabStrip {
            id: strip
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            shellPage: shellView
        }
        Item {
            id: leftSlot
            anchors { left: parent.left; right: parent.right; top: strip.bottom; bottom: parent.bottom; topMargin: 8 }
            clip: true
        }
    }
    Rectangle {
        id: handle
        objectName: "wide-split-handle"
        visible: leftPane.visible
        width: visible ? 14 : 0
        anchors { left: leftPane.right; top: parent.top; bottom: parent.bottom }
        color: tokens.pageBackground
        Rectangle { width: 1; height: parent.height; anchors.horizontalCenter: parent.horizontalCenter; color: tokens.separator }
    }

    Item {
        id: detail
        anchors { left: handle.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        Repeater {
            model: 3
            NavigatorView {
                required property int index
                objectName: "shell nested nav " + (index + 1)
                anchors.fill: parent
                navigator: shellView.navigators[index]
                visible: shell.currentIndex === index
            }
        }
    }

    // Compact: the floating tab bar.
    Rectangle {
        id: tabBar
        objectName: shell.visibility.collapsed ? "tabbar-collapsed" : "tabbar-full"
        visible: !wide
        readonly property bool collapsed: shell.visibility.collapsed
        height: collapsed ? 44 : 64
        width: collapsed ? 180 : Math.min(parent.width - 32, 520)
        radius: height / 2
        anchors { bottom: parent.bottom; bottomMargin: 16; horizontalCenter: parent.horizontalCenter }
        color: tokens.surface
        border.color: tokens.separator
        Behavior on height { NumberAnimation { duration: 180 } }
        Behavior on width { NumberAnimation { duration: 180 } }
        Row {
            anchors.fill: parent
            anchors.margins: 6
            visible: !tabBar.collapsed
            Repeater {
                model: 3
                TabItem {
                    required property int index
                    width: (parent.width - 52) / 3
                    height: parent.height
                    index_: index
                    shellPage: shellView
                }
            }
            SearchButton {
                width: 52
                height: parent.height
                onClicked: shell.openSearch()
            }
        }
        Label {
            visible: tabBar.collapsed
            anchors.centerIn: parent
            text: (App.locale, App.tr(shellView.tabKeys[shell.currentIndex]))
            color: tokens.accent
            font.weight: Font.DemiBold
        }
        MouseArea {
            anchors.fill: parent
            enabled: tabBar.collapsed
            onClicked: shell.visibility.expand()
        }
    }

    component TabItem: Rectangle {
        id: tabItem
        property int index_
        property Item shellPage
        visible: shellPage !== null
        objectName: "tabbar-item-" + (index_ + 1)
        readonly property bool current: shellPage !== null && shellPage.shell.currentIndex === index_
        radius: height / 2
        color: current && shellPage ? shellPage.tokens.accentSoft : "transparent"
        Label {
            anchors.centerIn: parent
            text: tabItem.shellPage ? (App.locale, App.tr(tabItem.shellPage.tabKeys[tabItem.index_])) : ""
            color: tabItem.current ? App.theme.tokens.accentStrong : App.theme.tokens.textSecondary
            font.weight: tabItem.current ? Font.DemiBold : Font.Normal
            font.pixelSize: 15
        }
        MouseArea { anchors.fill: parent; onClicked: tabItem.shellPage.shell.onTabSelected(tabItem.index_) }
    }

    component TabStrip: Row {
        id: stripRoot
        property Item shellPage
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
            color: App.theme.tokens.textSecondary
        }
        MouseArea { anchors.fill: parent; onClicked: searchButton.clicked() }
    }
}
