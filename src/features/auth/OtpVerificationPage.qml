import QtQuick
import QtQuick.Controls
import Merlowave

// "/otp-verification" ({phoneNumber}): where the code went, the six-digit input (verifying at
// the sixth digit), the error line, the countdown to the resend link and Verify. The rules are
// OtpPageController's. Escape or the back button leave without a value (not while busy).
FocusScope {
    id: page
    objectName: "otp-page"
    property var route
    property string pageName
    property var argument
    property int navId: 0
    readonly property OtpPageController controller: AccountScreens.createOtpPage(page.route ? page.route.arguments : page.argument, page.navId, page)
    readonly property bool canPop: controller.canPop

    function handleBack() {
        page.controller.back()
        return false
    }
    Keys.onEscapePressed: function(event) {
        event.accepted = true
        page.controller.back()
    }

    Connections {
        target: page.controller
        function onClearRequested() { codeInput.clear() }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }

    Item {
        id: bar
        width: parent.width
        height: 52
        AppBarBackButton {
            objectName: "otp-back"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            useMaybePop: true
            focusPolicy: Qt.NoFocus
        }
    }

    Flickable {
        id: scroller
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: width
        contentHeight: body.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: body
            width: Math.min(scroller.width - 48, 440)
            x: (scroller.width - width) / 2
            y: 16
            spacing: 18

            Label {
                textFormat: Text.PlainText
                objectName: "otp-title"
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr("auth.otp.title")
                font.pixelSize: 26
                font.weight: Font.Bold
                color: Theme.tokens.textPrimary
            }
            Label {
                textFormat: Text.PlainText
                objectName: "otp-sent-to"
                width: parent.width
                wrapMode: Text.Wrap
                text: page.controller.sentTo
                font.pixelSize: 15
                color: Theme.secondaryText
            }
            ZUVerificationCode {
                id: codeInput
                width: parent.width
                focus: true
                codeLength: 6
                cellHeight: 50
                cellWidth: 46
                codeMode: CodeCustomPainter.Text
                codeStyle: CodeCustomPainter.Form
                cellBackground: Theme.tokens.surface
                borderWidth: 1
                borderColor: Theme.tokens.separator
                currentCellColor: Theme.tokens.accent
                cornerRadius: 12
                digitColor: Theme.tokens.textPrimary
                digitSize: 28
                onChanged: function(text) { page.controller.onCodeChanged(text) }
                onCompleted: page.controller.verify()
            }
            Label {
                textFormat: Text.PlainText
                objectName: "otp-error"
                visible: page.controller.errorText.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: page.controller.errorText
                font.pixelSize: 13
                color: Theme.scheme.error
            }
            Row {
                spacing: 6
                PlayerIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "info"
                    size: 16
                    color: Theme.secondaryText
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "otp-resend-wait"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !page.controller.canResend
                    text: App.fill(qsTr("auth.otp.resendWaitLong"), { seconds: page.controller.secondsLeft })
                    font.pixelSize: 14
                    color: Theme.secondaryText
                }
                AbstractButton {
                    id: resend
                    objectName: "otp-resend"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.controller.canResend
                    enabled: !page.controller.requestRunning
                    focusPolicy: Qt.TabFocus
                    hoverEnabled: true
                    Keys.onReturnPressed: resend.clicked()
                    Keys.onEnterPressed: resend.clicked()
                    implicitHeight: 28
                    implicitWidth: resendLabel.implicitWidth
                    onClicked: page.controller.resendOtp()
                    contentItem: Label {
                        id: resendLabel
                        textFormat: Text.PlainText
                        text: qsTr("auth.otp.resendAction")
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        font.underline: resend.hovered
                        color: Theme.tokens.accent
                        opacity: resend.enabled ? 1 : 0.5
                    }
                    background: Item { FocusRing { shown: resend.visualFocus; ringRadius: 6 } }
                }
            }
            AuthSubmitButton {
                objectName: "otp-verify"
                width: parent.width
                label: qsTr("auth.verify")
                active: page.controller.canVerify
                running: page.controller.requestRunning
                onSubmitted: page.controller.verify()
            }
        }
    }
}
