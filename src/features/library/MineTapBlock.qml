import QtQuick
import QtQuick.Controls
import Merlowave

// The library's error block: a rounded box with a refresh icon over the message; a tap
// anywhere runs the action.
Rectangle {
    id: block
    property string message
    signal tapped()
    objectName: "mine-tap-block"
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Theme.tokens.surface
    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 8
        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u21BB"
            font.pixelSize: 24
            color: Theme.secondaryText
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width
            text: block.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
    }
    TapHandler { onTapped: block.tapped() }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
