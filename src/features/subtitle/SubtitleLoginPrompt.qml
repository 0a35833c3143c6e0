import QtQuick
import QtQuick.Controls
import Merlowave

// Sign in to see the subtitles.
Item {
    id: prompt
    objectName: "subtitle-login-prompt"
    signal signIn()
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 360)
        spacing: 16
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.tokens.accentSoft
            PlayerIcon {
                anchors.centerIn: parent
                name: "captions"
                size: 30
                color: Theme.tokens.accent
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("subtitle.loginRequired")
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
        AppButton {
            objectName: "subtitle-login-button"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 50
            text: qsTr("auth.entry.login")
            onClicked: prompt.signIn()
            contentItem: Text {
                textFormat: Text.PlainText
                text: qsTr("auth.entry.login")
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: "white"
            }
            background: Rectangle {
                radius: 25
                color: Theme.tokens.accent
            }
        }
    }
}
