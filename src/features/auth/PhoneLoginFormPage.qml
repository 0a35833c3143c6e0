import QtQuick
import QtQuick.Controls
import Merlowave

// The phone sign-in as a page over the login page (wide windows): a transparent bar with the
// back button and "Sign in / Register", the form below. It slides in from the right and out
// again; its end is reported to the controller.
FocusScope {
    id: formPage
    required property LoginPageController controller
    property bool shown: false

    objectName: "phone-login-form-page"
    visible: shown || slide.running
    x: shown ? 0 : width
    Behavior on x { NumberAnimation { id: slide; duration: 240; easing.type: Easing.OutCubic } }

    function open() {
        shown = true
        form.focusPhone()
    }
    function close() {
        if (!shown)
            return
        shown = false
        formPage.controller.sheetClosed()
    }

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }
    // Taps stay on this page.
    MouseArea { anchors.fill: parent }

    Item {
        id: bar
        width: parent.width
        height: 52
        AppBarBackButton {
            objectName: "phone-login-form-back"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            focusPolicy: Qt.NoFocus
            popsRoute: false
            onBack: formPage.close()
        }
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("auth.entry.login")
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
        }
    }
    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: width
        contentHeight: form.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        PhoneLoginSheet {
            id: form
            y: 16
            width: Math.min(parent.width, 560)
            x: (parent.width - width) / 2
            controller: formPage.controller
            showHandle: false
            takesFocus: false
            focus: true
        }
    }
}
