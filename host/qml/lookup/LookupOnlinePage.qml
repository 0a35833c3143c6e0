import QtQuick
import MerlowaveHost.Lookup

// Where an online dictionary's page goes (390 high, corners rounded 8) while one of the card's
// link buttons is chosen. The web view is its own file, loaded by address when a page opens.
// Links leaving the site go to `panelModel.openUrl`.
Rectangle {
    id: page
    required property var link
    required property var appearance
    required property QtObject panelModel
    readonly property Item view: viewLoader.item

    objectName: "online-page"
    implicitHeight: 390
    radius: 8
    color: appearance.chip
    clip: true

    Loader {
        id: viewLoader
        anchors.fill: parent
        anchors.margins: 1
        Component.onCompleted: if (LookupRules.webViewsAvailable()) setSource(Qt.resolvedUrl("LookupOnlineWebView.qml"), { link: page.link, panelModel: page.panelModel })
        onLoaded: item.link = Qt.binding(function() { return page.link })
    }
}
