import QtQuick
import QtQuick.Controls
import Merlowave

// A capsule with a spinner and a bold label; it reacts to nothing.
Rectangle {
    property alias label: labelText.text
    implicitWidth: row.implicitWidth + 40
    implicitHeight: 46
    radius: 23
    color: Theme.tokens.surface
    border.width: 1
    border.color: Theme.tokens.separator
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator {
            width: 15
            height: 15
            anchors.verticalCenter: parent.verticalCenter
            running: true
            palette.dark: Theme.tokens.accent
        }
        Text {
            id: labelText
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
    }
}
