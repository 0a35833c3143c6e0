import QtQuick
import QtQuick.Controls
import Merlowave

// The sign-in screens' submit button: full width, 54 high, the accent gradient and a white bold
// label, or a small white spinner while a sign-in request runs. It acts only when `active` and
// nothing runs; otherwise taps do nothing and it is drawn at half opacity.
AbstractButton {
    id: button
    property string label
    property bool active: true
    property bool running: false
    readonly property bool live: active && !running
    signal submitted()

    implicitHeight: 54
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: live ? 1 : 0.5
    Accessible.name: label
    onClicked: if (button.live) button.submitted()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    background: Rectangle {
        radius: 27
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.tokens.accent }
            GradientStop { position: 1; color: Theme.tokens.accentLight }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: button.live && button.pressed ? 0.14 : (button.live && button.hovered ? 0.07 : 0)
        }
        FocusRing { shown: button.visualFocus; ringRadius: 27 }
    }
    contentItem: Item {
        Label {
            textFormat: Text.PlainText
            objectName: "auth-submit-label"
            anchors.centerIn: parent
            visible: !button.running
            text: button.label
            color: "white"
            font.pixelSize: 17
            font.weight: Font.Bold
        }
        BusyIndicator {
            objectName: "auth-submit-spinner"
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: button.running
            running: button.running
            palette.dark: "white"
        }
    }
}
