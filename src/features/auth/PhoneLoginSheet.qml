import QtQuick
import QtQuick.Controls
import Merlowave

// The phone sign-in form, in a bottom sheet (compact) or the form page (wide): the title and
// subtitle of its mode, the number with its "+86" prefix, in password mode the password with
// its show/hide button, the consent line with the mode switch, the error line and the submit
// button. The text and the consent belong to the login page's controller, so they survive
// closing and reopening the sheet.
FocusScope {
    id: sheet
    required property LoginPageController controller
    property bool showHandle: true
    // Takes the focus after its first frame (the bottom sheet); the form page asks when it opens.
    property bool takesFocus: true

    objectName: "phone-login-sheet"
    implicitHeight: column.implicitHeight + 24

    function focusPhone() { phone.forceActiveFocus() }

    // A tap outside the fields takes the focus away from them.
    TapHandler { onTapped: sheet.forceActiveFocus() }

    Column {
        id: column
        x: 20
        width: sheet.width - 40
        spacing: 14

        Rectangle {
            visible: sheet.showHandle
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.scheme.outline
            opacity: 0.5
        }
        Column {
            width: parent.width
            spacing: 6
            Label {
                textFormat: Text.PlainText
                objectName: "phone-login-title"
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.controller.passwordMode ? qsTr("auth.password.login") : qsTr("auth.phone.otpTitle")
                font.pixelSize: 22
                font.weight: Font.Bold
                color: Theme.tokens.textPrimary
            }
            Label {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.controller.passwordMode ? qsTr("auth.password.useCurrentPhone")
                                                    : qsTr("auth.phone.otpSubtitle")
                font.pixelSize: 14
                color: Theme.secondaryText
            }
        }

        AppTextField {
            id: phone
            objectName: "phone-login-phone"
            width: parent.width
            height: 52
            leftPadding: prefix.width + 24
            placeholderText: qsTr("auth.phone.hint")
            placeholderTextColor: Theme.tokens.textTertiary
            color: Theme.tokens.textPrimary
            font.pixelSize: 17
            inputMethodHints: Qt.ImhDialableCharactersOnly | Qt.ImhNoPredictiveText
            EnterKey.type: Qt.EnterKeyDone
            text: sheet.controller.phoneText
            onTextEdited: {
                sheet.controller.setPhoneInput(text)
                cursorPosition = length
            }
            onAccepted: sheet.controller.requestOtp()
            background: Rectangle {
                radius: 14
                color: Theme.tokens.surface
                border.width: 1
                border.color: phone.activeFocus ? Theme.tokens.accent : Theme.tokens.separator
            }
            Row {
                id: prefix
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                PlayerIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "phone"
                    size: 18
                    color: Theme.secondaryText
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "+86"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.tokens.textPrimary
                }
            }
        }

        AppTextField {
            id: password
            objectName: "phone-login-password"
            visible: sheet.controller.passwordMode
            width: parent.width
            height: 52
            leftPadding: 44
            rightPadding: 48
            placeholderText: qsTr("auth.password.hint")
            placeholderTextColor: Theme.tokens.textTertiary
            color: Theme.tokens.textPrimary
            font.pixelSize: 17
            echoMode: sheet.controller.passwordHidden ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            EnterKey.type: Qt.EnterKeyDone
            text: sheet.controller.passwordText
            onTextEdited: sheet.controller.setPasswordInput(text)
            onAccepted: sheet.controller.submitPassword()
            background: Rectangle {
                radius: 14
                color: Theme.tokens.surface
                border.width: 1
                border.color: password.activeFocus ? Theme.tokens.accent : Theme.tokens.separator
            }
            PlayerIcon {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "lock"
                size: 18
                color: Theme.secondaryText
            }
            AbstractButton {
                id: reveal
                objectName: "phone-login-password-toggle"
                anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                width: 40
                height: 40
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: sheet.controller.passwordHidden ? qsTr("a11y.showPassword") : qsTr("a11y.hidePassword")
                Accessible.name: ToolTip.text
                onClicked: sheet.controller.togglePasswordHidden()
                contentItem: Item {
                    PlayerIcon {
                        anchors.centerIn: parent
                        name: sheet.controller.passwordHidden ? "eyeOff" : "eye"
                        size: 20
                        color: Theme.secondaryText
                    }
                }
                background: Item {}
            }
        }

        Item {
            width: parent.width
            height: Math.max(footer.implicitHeight, modeSwitch.implicitHeight)
            AgreementFooter {
                id: footer
                controller: sheet.controller
                centered: false
                anchors { left: parent.left; right: modeSwitch.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            }
            AbstractButton {
                id: modeSwitch
                objectName: "phone-login-mode-switch"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                implicitHeight: 32
                implicitWidth: switchLabel.implicitWidth + 8
                focusPolicy: Qt.NoFocus
                onClicked: sheet.controller.switchSheetMode()
                contentItem: Label {
                    id: switchLabel
                    textFormat: Text.PlainText
                    text: sheet.controller.passwordMode ? qsTr("auth.phone.otpSwitch") : qsTr("auth.password.login")
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.tokens.accent
                }
                background: Item {}
            }
        }

        Label {
            textFormat: Text.PlainText
            objectName: "phone-login-error"
            visible: sheet.controller.error.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: sheet.controller.error
            font.pixelSize: 13
            color: Theme.scheme.error
        }

        AuthSubmitButton {
            objectName: "phone-login-submit"
            width: parent.width
            label: sheet.controller.passwordMode ? qsTr("auth.login.action") : qsTr("auth.next")
            active: sheet.controller.passwordMode ? sheet.controller.canPasswordLogin : sheet.controller.canRequestOtp
            running: sheet.controller.requestInFlight
            onSubmitted: sheet.controller.passwordMode ? sheet.controller.requestPasswordLogin() : sheet.controller.requestOtp()
        }
    }

    // After its first frame the number takes the focus.
    Timer {
        interval: 0
        running: sheet.takesFocus
        onTriggered: phone.forceActiveFocus()
    }
}
