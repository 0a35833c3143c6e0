pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// The first route of a tab's navigator. Compact: the tab's root page is moved in here;
// wide: the detail pane's root (Discover's detail root, else the empty placeholder).
Item {
    id: host
    property var route
    readonly property int navId: route ? route.pageProperties.navId : 0
    property MainShellPage shellPage: null
    readonly property Item contentSlot: slot
    objectName: "tab root host " + navId

    function findShell() {
        let p = host.parent
        while (p && !(p instanceof MainShellPage))
            p = p.parent
        return p
    }

    Item { id: slot; anchors.fill: parent }
    Loader {
        anchors.fill: parent
        active: host.shellPage !== null && host.shellPage.wide
        source: App.detailRootPage(host.navId)
        onLoaded: if (item.hasOwnProperty("navId")) item.navId = host.navId
    }
    // Once the shell around it has completed.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            host.shellPage = host.findShell()
            if (host.shellPage)
                host.shellPage.registerRootHost(host.navId, host)
        }
    }
}
