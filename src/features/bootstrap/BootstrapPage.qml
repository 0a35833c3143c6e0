import QtQuick
import QtQuick.Controls
import Merlowave

// "/": a neutral splash while the controller decides where the user goes.
Rectangle {
    id: page
    property NavRoute route
    property string pageName
    objectName: "bootstrap-page"
    color: Theme.tokens.pageBackground
    readonly property BootstrapController controller: StartScreens.createBootstrap(page)

    Column {
        anchors.centerIn: parent
        spacing: 28
        Image {
            objectName: "bootstrap-logo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 88
            height: 88
            // logo.svg drawn at 1x and 2x (logo@2x.png): no SVG decoder to load before the first frame.
            source: "qrc:/assets/icons/logo.png"
            smooth: true
        }
        BusyIndicator {
            objectName: "bootstrap-progress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 22
            running: true
            palette.dark: Theme.tokens.accent
        }
    }
    // After the first frame.
    Timer {
        running: true
        interval: 0
        onTriggered: page.controller.start()
    }
}
