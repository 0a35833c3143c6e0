import QtQuick
import Merlowave

// The show cannot be transcribed; no controls.
Item {
    objectName: "transcription-unsupported-view"
    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.tokens.surface
            border.width: 1
            border.color: Theme.tokens.separator
            PlayerIcon {
                anchors.centerIn: parent
                name: "captionsBubbleOutline"
                size: 32
                color: Theme.tokens.textSecondary
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("transcription.unsupported.title")
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("transcription.unsupported.hint")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.tokens.textSecondary
        }
    }
}
