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
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\u{1F464}\uFF0B"
            font.pixelSize: 44
            color: Theme.scheme.primary
        }
        Label {
            objectName: "mine-login-guide-text"
            width: parent.width
            text: qsTr("discover.mine.loginGuide")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 15
            color: Theme.tokens.textPrimary
        }
        Button {
            objectName: "mine-login-button"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("auth.entry.login")
            highlighted: true
            onClicked: Library.requireLogin()
        }
    }
}
