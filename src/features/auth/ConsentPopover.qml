import QtQuick
import QtQuick.Controls
import Merlowave

// The consent prompt before the first sign-in request: 400 wide (a bottom sheet on compact
// windows), the notice, the privacy policy link and Disagree / Agree side by side. It answers
// the controller once, true only from Agree; Escape and a tap outside are a "no".
AdaptivePopover {
    id: consent
    required property LoginPageController controller
    cardWidth: 400
    // Popups stand outside the page: the theme's font (the language's) is set here.
    font.family: Theme.fontFamily
    focus: true

    objectName: anchored ? "login-consent" : "login-consent-sheet"
    onFinished: function(value) { consent.controller.answerConsent(value === true) }

    Column {
        width: consent.contentWidth_
        padding: 20
        topPadding: 10
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.scheme.outline
            opacity: 0.5
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width - 40
            text: qsTr("auth.agreement.dialogTitle")
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 18
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
        Label {
            id: body
            objectName: "login-consent-text"
            width: parent.width - 40
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.StyledText // rich: our own texts, escaped
            font.pixelSize: 15
            lineHeight: 1.3
            color: Theme.tokens.textSecondary
            linkColor: Theme.tokens.accent
            text: qsTr("auth.agreement.prefix").replace(/&/g, "&amp;").replace(/</g, "&lt;")
                + "<a href=\"privacy\"><b>" + qsTr("auth.agreement.docs").replace(/&/g, "&amp;").replace(/</g, "&lt;") + "</b></a>"
            onLinkActivated: {
                body.forceActiveFocus() // away from the fields
                consent.controller.openPrivacyPolicy()
            }
            HoverHandler { cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor }
        }
        Row {
            width: parent.width - 40
            spacing: 12
            AppButton {
                id: disagree
                objectName: "login-consent-disagree"
                width: (parent.width - 12) / 2
                height: 48
                text: qsTr("auth.agreement.disagree")
                onClicked: consent.done(false)
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: disagree.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.tokens.textPrimary
                }
                background: Rectangle {
                    radius: 24
                    color: Theme.tokens.pageBackground
                    border.width: 1
                    border.color: Theme.tokens.separator
                    opacity: disagree.down ? 0.7 : 1
                }
            }
            AppButton {
                id: agree
                objectName: "login-consent-agree"
                width: (parent.width - 12) / 2
                height: 48
                text: qsTr("auth.agreement.confirmContinue")
                onClicked: consent.done(true)
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: agree.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: "white"
                }
                background: Rectangle {
                    radius: 24
                    color: Theme.tokens.accent
                    opacity: agree.down ? 0.8 : 1
                }
            }
        }
    }
}
