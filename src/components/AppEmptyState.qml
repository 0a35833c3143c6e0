import QtQuick
import QtQuick.Controls
import Merlowave

// Centred icon, message and optional action (an Item given as `action`).
Item {
    id: state
    objectName: "app-empty-state"
    property string message
    property string icon: "\u25CB"
    property Component action: null
    implicitWidth: column.implicitWidth + 56
    implicitHeight: column.implicitHeight + 56
    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, state.width - 56)
        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: state.icon
            font.pixelSize: 44
            color: Theme.alpha(Theme.secondaryText, 0.45)
        }
        Item { width: 1; height: 14 }
        Label {
            textFormat: Text.PlainText
            objectName: "app-empty-state-message"
            width: parent.width
            text: state.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.5
            color: Theme.secondaryText
        }
        Item { width: 1; height: 16; visible: state.action !== null }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: state.action
        }
    }
}
