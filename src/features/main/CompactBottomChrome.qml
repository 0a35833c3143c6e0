pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The compact shell's chrome over the bottom of the page: the floating tab bar (full, or
// collapsed to two round buttons while a list scrolls down), the bottom search field of the
// search pages, or, with a system side rail, the rail of tabs at the right edge.
Item {
    id: chrome
    required property var shellPage
    readonly property var shell: shellPage ? shellPage.shell : null
    readonly property var tabKeys: shellPage ? shellPage.tabKeys : []
    readonly property real railWidth: App.metrics.sideRailWidth
    readonly property real bottomInset: App.metrics.bottomInset
    readonly property string topRoute: shell && shell.topRouteNames.length > shell.currentIndex
        ? shell.topRouteNames[shell.currentIndex] : "/"
    readonly property string kind: LayoutRules.compactBottomChrome(topRoute, railWidth > 0)
    readonly property rect box: LayoutRules.compactBottomChromeRect(width, railWidth)
    readonly property var selectedIcons: ["\u25C9", "\u25A5", "\u2699"]
    // The episode page on top hides the mini player while its own episode is loaded.
    readonly property var topNavRoute: shellPage && shell ? shellPage.navigators[shell.currentIndex].top : null
    readonly property string pageGuid: topNavRoute && topNavRoute.name === "/episode"
        ? PlayerScreens.episodeGuidOf(topNavRoute.arguments) : ""

    // Bottom chrome: centred, at most 700 wide, clear of the side rail.
    Item {
        id: bottom
        x: chrome.box.x
        width: chrome.box.width
        height: parent.height

        Item {
            id: full
            objectName: "tabbar-full"
            visible: opacity > 0
            opacity: chrome.kind === "floatingTabBar" && !chrome.shell.visibility.collapsed ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                      leftMargin: 24; rightMargin: 24; bottomMargin: 12 + chrome.bottomInset }
            height: 64
            // The floating bar keeps every press, also between its pill and its button, from
            // the page beneath.
            MouseArea { anchors.fill: parent }
            TabPillBar {
                anchors { left: parent.left; right: search.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                height: 64
                shell: chrome.shell
                tabKeys: chrome.tabKeys
            }
            SearchCircleButton { id: search; shell: chrome.shell; anchors { right: parent.right; verticalCenter: parent.verticalCenter } }
        }
        // Above the full tab bar, 10 clear of it.
        MiniPlayer {
            objectName: "compact-mini-player"
            visible: full.visible && shown
            opacity: full.opacity
            anchors { left: full.left; right: full.right; bottom: full.top }
            bottomGap: 10
        }

        Item {
            id: collapsed
            objectName: "tabbar-collapsed"
            visible: opacity > 0
            opacity: chrome.kind === "floatingTabBar" && chrome.shell.visibility.collapsed ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                      leftMargin: 16; rightMargin: 16; bottomMargin: 12 + chrome.bottomInset }
            height: 56
            MouseArea { anchors.fill: parent }
            GlassSurface {
                id: expandButton
                objectName: "tabbar-expand"
                width: 56
                height: 56
                radius: 999
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("a11y.expandTabBar")
                Label {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: chrome.selectedIcons[chrome.shell ? chrome.shell.currentIndex : 0]
                    font.pixelSize: 24
                    color: Theme.tokens.accent
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: chrome.shell.visibility.expand()
                }
            }
            // The mini player takes the space between the two buttons.
            Item {
                objectName: "mini-player-slot"
                anchors { left: expandButton.right; right: collapsedSearch.left; leftMargin: 12; rightMargin: 12 }
                height: 56
                MiniPlayer { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } }
            }
            SearchCircleButton { id: collapsedSearch; shell: chrome.shell; anchors.right: parent.right }
        }

        // Beside a side rail, and on an episode page: the mini player alone.
        MiniPlayer {
            objectName: "compact-mini-player-alone"
            visible: (chrome.kind === "miniPlayer" || chrome.kind === "mergedMiniPlayer") && shown
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                      leftMargin: 16; rightMargin: 16; bottomMargin: 12 + chrome.bottomInset }
            hiddenForGuid: chrome.kind === "mergedMiniPlayer" ? chrome.pageGuid : ""
        }

        // The search pages' field, bound to the page's controller ("/search": the tab's show
        // search; "/show/episode-search": the searched show's episode search).
        Loader {
            id: bottomBar
            objectName: "search-bottom-bar"
            readonly property bool showSearch: chrome.kind === "showSearchBar"
            active: chrome.kind === "searchBar" || showSearch
            visible: active
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                      leftMargin: 16; rightMargin: 16; bottomMargin: 12 + chrome.bottomInset }
            height: 48
            source: "qrc:/Merlowave/features/search/SearchFieldBar.qml"
        }
        Binding {
            target: bottomBar.item
            when: bottomBar.item !== null
            property: "controller"
            value: bottomBar.showSearch
                ? SearchScreens.episodeSearchFor(chrome.shell.topEpisodeSearchShow)
                : SearchScreens.controllerFor(chrome.shell.currentNavId)
        }
        Binding {
            target: bottomBar.item
            when: bottomBar.item !== null
            property: "hintText"
            value: bottomBar.showSearch ? qsTr("showEpisodeSearch.placeholder") : qsTr("search.placeholder")
        }
        Connections {
            target: bottomBar.item
            ignoreUnknownSignals: true
            function onCloseRequested() {
                const nav = chrome.shell ? chrome.shell.currentNestedNavigator() : null
                if (nav)
                    nav.maybePop()
            }
        }
    }

    // The rail of tabs beside a system side rail.
    Column {
        objectName: "tabbar-rail"
        visible: chrome.railWidth > 0
        width: chrome.railWidth
        anchors { right: parent.right; bottom: parent.bottom; bottomMargin: 12 + chrome.bottomInset }
        spacing: 12
        GlassSurface {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 58
            height: 192
            radius: 999
            Column {
                anchors.fill: parent
                Repeater {
                    model: 3
                    TabBarItem {
                        required property int index
                        objectName: "tabbar-rail-item-" + (index + 1)
                        width: 58
                        height: 64
                        shell: chrome.shell
                        tabKeys: chrome.tabKeys
                        tabIndex: index
                    }
                }
            }
        }
        SearchCircleButton { shell: chrome.shell; anchors.horizontalCenter: parent.horizontalCenter }
    }
}
