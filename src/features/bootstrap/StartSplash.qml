import QtQuick
import QtQuick.Controls

// The start splash: the logo over the page colour with a small spinner. The host's launch view
// and the "/" page both draw this one, so the hand-off between them shows no change; the
// colours come in as plain values because the launch view has no theme yet.
Rectangle {
    id: splash
    required property color pageColor
    required property color accentColor
    color: pageColor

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
            palette.dark: splash.accentColor
        }
    }
}
