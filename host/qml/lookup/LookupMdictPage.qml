import QtQuick
import MerlowaveHost.Lookup

// Where an imported dictionary's page goes (360 high). The web view is its own file, loaded by
// address only when a page shows, so the card (made at start-up) never loads the web engine.
Rectangle {
    id: page
    required property var mdict
    required property var appearance
    required property QtObject panelModel
    // The view, once loaded (tests read it).
    readonly property Item view: viewLoader.item

    objectName: "mdict-page"
    implicitHeight: 360
    radius: 8
    color: appearance.chip
    clip: true

    Loader {
        id: viewLoader
        anchors.fill: parent
        active: LookupRules.webViewsAvailable() && page.mdict !== null && page.mdict !== undefined
        onActiveChanged: if (active) setSource(Qt.resolvedUrl("LookupMdictWebView.qml"), { mdict: page.mdict, panelModel: page.panelModel })
        Component.onCompleted: if (active) setSource(Qt.resolvedUrl("LookupMdictWebView.qml"), { mdict: page.mdict, panelModel: page.panelModel })
        onLoaded: item.mdict = Qt.binding(function() { return page.mdict })
    }
}
