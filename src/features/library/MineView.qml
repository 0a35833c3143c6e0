import QtQuick
import Merlowave

// The library page: the sign-in invitation for a guest, the sub-tabs for a signed-in user.
// It follows the session, so signing in or out switches at once.
Rectangle {
    id: view
    objectName: "mine-view"
    property int navId: 1
    property var shell
    color: Theme.tokens.pageBackground

    function scrollToTop() {
        const shown = tabs.item as MineTabs
        if (shown)
            shown.scrollToTop()
    }

    MineLoginGuide {
        anchors.fill: parent
        visible: !LibraryScreens.signedIn
    }
    Loader {
        id: tabs
        anchors.fill: parent
        active: LibraryScreens.signedIn
        sourceComponent: Component { MineTabs { } }
    }
    Binding {
        target: tabs.item
        property: "shell"
        value: view.shell
        when: tabs.item !== null
    }
}
