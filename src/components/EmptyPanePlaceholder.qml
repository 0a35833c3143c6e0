import QtQuick
import QtQuick.Controls
import Merlowave

// The wide detail pane's root for tabs without a detail page of their own.
Rectangle {
    objectName: "wide-detail-placeholder"
    property int navId
    color: Theme.tokens.pageBackground
    Column {
        anchors.centerIn: parent
        spacing: 12
        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u25EB"
            font.pixelSize: 48
            color: Theme.tokens.textSecondary
            opacity: 0.4
        }
        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("wideShell.placeholder")
            color: Theme.tokens.textSecondary
        }
    }
}
