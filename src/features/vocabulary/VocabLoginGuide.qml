import QtQuick
import QtQuick.Controls
import Merlowave

// What a guest sees in the Vocabulary tab: an invitation to sign in. After the sign-in the
// session changes and the tab shows the section by itself.
Item {
    id: guide
    objectName: "vocab-login-guide"
    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -App.metrics.shellContentBottomInset() / 2
        width: Math.min(parent.width - 48, 360)
        spacing: 16
        // An open book.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 44
            opacity: 0.5
            Rectangle { x: 0; y: 4; width: 26; height: 38; radius: 4; color: Theme.scheme.primary }
            Rectangle { x: 30; y: 4; width: 26; height: 38; radius: 4; color: Theme.scheme.primary }
            Rectangle { x: 26; y: 0; width: 4; height: 44; radius: 2; color: Theme.scheme.primary }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "vocab-login-guide-text"
            width: parent.width
            text: qsTr("vocabulary.loginGuide")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: Theme.secondaryText
        }
        AppButton {
            id: login
            objectName: "vocab-login-button"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("auth.entry.login")
            leftPadding: 28
            rightPadding: 28
            topPadding: 12
            bottomPadding: 12
            onClicked: VocabularyScreens.requireLogin()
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
                FocusRing { shown: login.visualFocus; ringRadius: height / 2 }
            }
        }
    }
}
