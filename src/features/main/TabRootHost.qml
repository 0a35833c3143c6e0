import QtQuick
import QtQuick.Controls
import Merlowave

// The first route of a tab's navigator. Compact: the tab's root page is moved in here;
// wide: the detail pane's root (Discover's detail root, else the empty placeholder).
Item {
    id: host
    property var route
    readonly property int navId: route ? route.pageProperties.navId : 0
    property Item shellPage: null
    readonly property Item contentSlot: slot
    objectName: "tab root host " + navId

    function findShell() {
        let p = host.parent
        while (p && !p.isMainShell)
            p = p.parent
        return p
    }

    Item { id: slot; anchors.fill: parent }
    Loader {
        anchors.fill: parent
        active: host.shellPage !== null && host.shellPage.wide
        source: App.pageUrlOr(host.navId === 1 ? "features/discover/DiscoverDetailRoot.qml" : "features/main/EmptyPanePlaceholder.qml",
                              "app/standins/EmptyPaneStandin.qml")
        onLoaded: if (item.hasOwnProperty("navId")) item.navId = host.navId
    }
    Component.onCompleted: Qt.callLater(function() {
        host.shellPage = host.findShell()
        if (host.shellPage)
            host.shellPage.registerRootHost(host.navId, host)
    })
}
