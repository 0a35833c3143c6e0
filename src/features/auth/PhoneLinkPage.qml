import QtQuick
import QtQuick.Controls
import Merlowave

// "/phone-link": the number (a code is sent to it), then the six-digit code; a verified code
// closes the page. The rules are PhoneLinkController's. Back and Escape leave, not while busy.
FocusScope {
    id: page
    objectName: "phone-link-page"
    property var route
    property string pageName
    property var argument
    property int navId: 0
    readonly property PhoneLinkController controller: AccountLinkScreens.createPhoneLinkPage(page.argument, page.navId, page)
    readonly property bool canPop: controller.canPop

    function leave() { page.controller.leave() }
    function handleBack() {
        page.leave()
        return false
    }
    Keys.onEscapePressed: function(event) {
        event.accepted = true
        page.leave()
    }
    Component.onCompleted: phone.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }

    Item {
        id: bar
        width: parent.width
        height: 52
        AppBarBackButton {
            objectName: "phone-link-back"
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            enabled: page.controller.canPop
            useMaybePop: true
            focusPolicy: Qt.NoFocus
        }
        Label {
            textFormat: Text.PlainText
            objectName: "phone-link-title"
            anchors { centerIn: parent }
            width: Math.min(implicitWidth, parent.width - 120)
            elide: Text.ElideRight
            text: qsTr("auth.social.linkPhone")
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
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
            spacing: 16

            Label {
                textFormat: Text.PlainText
                objectName: "phone-link-hint"
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr("auth.social.phoneHint")
                font.pixelSize: 14
                lineHeight: 1.3
                color: Theme.secondaryText
            }
            Label {
                textFormat: Text.PlainText
                text: qsTr("profile.phone")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
            AppTextField {
                id: phone
                objectName: "phone-link-phone"
                width: parent.width
                height: 52
                focus: true
                leftPadding: prefix.width + 24
                readOnly: page.controller.busy || page.controller.codeSent
                opacity: readOnly ? 0.6 : 1
                color: Theme.tokens.textPrimary
                font.pixelSize: 17
                maximumLength: 11
                inputMethodHints: Qt.ImhDialableCharactersOnly | Qt.ImhNoPredictiveText
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,11}/ }
                text: page.controller.phone
                onTextEdited: page.controller.phone = text
                onAccepted: page.controller.submit()
                background: Rectangle {
                    radius: 14
                    color: Theme.tokens.surface
                    border.width: 1
                    border.color: phone.activeFocus && !phone.readOnly ? Theme.tokens.accent : Theme.tokens.separator
                }
                Label {
                    id: prefix
                    textFormat: Text.PlainText
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "+86 "
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.tokens.textPrimary
                }
            }
            Label {
                textFormat: Text.PlainText
                visible: page.controller.codeSent
                text: qsTr("auth.social.code")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
            AppTextField {
                id: code
                objectName: "phone-link-code"
                visible: page.controller.codeSent
                width: parent.width
                height: 52
                leftPadding: 14
                readOnly: page.controller.busy
                color: Theme.tokens.textPrimary
                font.pixelSize: 17
                font.letterSpacing: 2
                maximumLength: 6
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                text: page.controller.code
                onTextEdited: page.controller.code = text
                onAccepted: page.controller.submit()
                onVisibleChanged: if (visible) forceActiveFocus()
                background: Rectangle {
                    radius: 14
                    color: Theme.tokens.surface
                    border.width: 1
                    border.color: code.activeFocus ? Theme.tokens.accent : Theme.tokens.separator
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "phone-link-error"
                visible: page.controller.errorKey.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr(page.controller.errorKey)
                font.pixelSize: 13
                color: Theme.scheme.error
            }
            AuthSubmitButton {
                objectName: "phone-link-submit"
                width: parent.width
                label: page.controller.codeSent ? qsTr("common.confirm") : qsTr("auth.social.sendCode")
                running: page.controller.busy
                onSubmitted: page.controller.submit()
            }
            AbstractButton {
                id: retry
                objectName: "phone-link-retry"
                visible: page.controller.codeSent
                enabled: !page.controller.busy
                anchors.horizontalCenter: parent.horizontalCenter
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                implicitHeight: 36
                implicitWidth: retryLabel.implicitWidth + 16
                onClicked: {
                    page.controller.changeNumber()
                    phone.forceActiveFocus()
                }
                contentItem: Label {
                    id: retryLabel
                    textFormat: Text.PlainText
                    text: qsTr("auth.social.retryPhone")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    font.underline: retry.hovered
                    color: Theme.tokens.accent
                    opacity: retry.enabled ? 1 : 0.5
                }
                background: Item {}
            }
        }
    }
}
