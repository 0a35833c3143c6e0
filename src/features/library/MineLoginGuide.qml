import QtQuick
import QtQuick.Controls
import Merlowave

// What a guest sees in the library: an invitation to sign in.
Item {
    id: guide
    objectName: "mine-login-guide"
    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -App.metrics.shellContentBottomInset() / 2
        width: Math.min(parent.width - 48, 360)
        spacing: 16
        // A person with a plus.
        Item {
            objectName: "mine-login-guide-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 48
            Rectangle { x: 8; y: 2; width: 20; height: 20; radius: 10; color: Theme.scheme.primary }
            Rectangle { x: 0; y: 26; width: 36; height: 20; radius: 10; color: Theme.scheme.primary }
            Rectangle { x: 40; y: 18; width: 16; height: 4; radius: 2; color: Theme.scheme.primary }
            Rectangle { x: 46; y: 12; width: 4; height: 16; radius: 2; color: Theme.scheme.primary }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "mine-login-guide-text"
            width: parent.width
            text: qsTr("discover.mine.loginGuide")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: Theme.tokens.textPrimary
        }
        AppButton {
            id: login
            objectName: "mine-login-button"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("auth.entry.login")
            leftPadding: 28
            rightPadding: 28
            topPadding: 12
            bottomPadding: 12
            onClicked: LibraryScreens.requireLogin()
            contentItem: Label {
                textFormat: Text.PlainText
                text: login.text
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Theme.scheme.onPrimary
                horizontalAlignment: Text.AlignHCenter
            }
            background: Rectangle {
                radius: height / 2
                color: Theme.scheme.primary
                opacity: login.pressed ? 0.8 : 1
            }
        }
    }
}
