pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// "/login": the close button (the guest exit), the logo and title, the browser providers in
// the locale's order, phone sign-in with a code or a password, the consent line and the guest
// footer. The rules live in LoginPageController; this page draws it and opens what it asks
// for (the consent popover, the phone sheet or its page, the browser wait dialog). Escape
// closes what is on top first; while a browser sign-in runs the page stays.
FocusScope {
    id: page
    objectName: "login-page"
    property var route
    property string pageName
    property var argument
    property int navId: 0
    readonly property LoginPageController controller: AccountScreens.createLoginPage(page.argument, page.navId, page)
    // Asked by the navigator before a back action pops the page.
    readonly property bool canPop: controller.canPop
    property var bottomSheet: null
    property var consentPrompt: null

    // The root navigator's back action (compact windows).
    function handleBack() {
        page.controller.back()
        return false
    }

    Keys.onEscapePressed: function(event) {
        event.accepted = true
        page.controller.back()
    }

    Timer {
        interval: 0
        running: true
        onTriggered: page.forceActiveFocus()
    }

    Component {
        id: consentComponent
        ConsentPopover { controller: page.controller }
    }
    Component {
        id: bottomSheetComponent
        PhoneLoginBottomSheet { controller: page.controller }
    }
    Component {
        id: waitComponent
        BrowserAuthWaitDialog {}
    }
    Component {
        id: qrComponent
        WechatQrDialog {}
    }

    // The messenger's QR dialog over this page (no sign-in path opens it on this platform).
    function showWechatQr(frameUrl) {
        const dialog = qrComponent.createObject(page, { frameUrl: frameUrl })
        dialog.closed.connect(function() {
            if (page)
                dialog.destroy()
        })
        dialog.openFrom(page)
    }

    Connections {
        target: page.controller
        function onConsentRequested() {
            const prompt = consentComponent.createObject(page)
            prompt.finished.connect(function() {
                if (!page)
                    return
                prompt.destroy()
                page.consentPrompt = null
            })
            page.consentPrompt = prompt
            prompt.openFrom(content)
        }
        function onSheetRequested(asPage) {
            if (asPage) {
                formPage.open()
                return
            }
            const sheet = bottomSheetComponent.createObject(page)
            sheet.closed.connect(function() {
                // The page going first takes its sheet along.
                if (!page)
                    return
                sheet.destroy()
                page.bottomSheet = null
                page.forceActiveFocus()
            })
            page.bottomSheet = sheet
            sheet.open()
        }
        function onSheetCloseRequested() {
            if (formPage.shown)
                formPage.close()
            if (page.bottomSheet)
                page.bottomSheet.close()
        }
        function onBrowserWaitStarted(wait) {
            const dialog = waitComponent.createObject(page, { pending: wait })
            dialog.closed.connect(function() {
                if (page)
                    dialog.destroy()
            })
            dialog.openFrom(page)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: content
            width: Math.min(scroller.width - 48, 440)
            x: (scroller.width - width) / 2
            height: scroller.contentHeight
            spacing: 0

            Item { Layout.preferredHeight: 64 }
            Item { Layout.fillHeight: true; Layout.minimumHeight: 8 }

            // Branding.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 10
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 52
                    implicitHeight: 52
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 3
                        radius: 14
                        color: "black"
                        opacity: Theme.dark ? 0.35 : 0.12
                        scale: 1.04
                    }
                    Rectangle {
                        id: logoFrame
                        anchors.fill: parent
                        radius: 14
                        color: Theme.tokens.surface
                        clip: true
                        Image {
                            anchors.fill: parent
                            source: "qrc:/assets/icons/logo.png"
                            sourceSize.width: 104
                            sourceSize.height: 104
                            fillMode: Image.PreserveAspectCrop
                            smooth: true
                        }
                    }
                    TapHandler {
                        objectName: "login-logo-tap"
                        onTapped: page.controller.handleLogoTap()
                    }
                    objectName: "login-logo"
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "login-title"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("auth.login.title")
                    font.pixelSize: 26
                    font.weight: Font.Bold
                    color: Theme.tokens.textPrimary
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("auth.login.subtitle")
                    font.pixelSize: 15
                    color: Theme.secondaryText
                }
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }

            // The sign-in options.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 14
                Repeater {
                    model: page.controller.providers
                    delegate: LoginOptionButton {
                        required property var modelData
                        objectName: "login-provider-" + modelData.name
                        Layout.fillWidth: true
                        label: qsTr(modelData.labelKey)
                        enabled: !page.controller.busy
                        imageSource: modelData.name === "google" ? "qrc:/assets/icons/google_g.png" : ""
                        iconName: modelData.name === "google" ? "" : modelData.name
                        iconColor: modelData.name === "wechat" ? "#07C160" : Theme.tokens.textPrimary
                        onClicked: page.controller.loginWith(modelData.name)
                    }
                }
                LoginOptionButton {
                    objectName: "login-phone-button"
                    Layout.fillWidth: true
                    label: qsTr("auth.phone.loginButton")
                    iconName: "phone"
                    enabled: !page.controller.busy
                    onClicked: page.controller.openPhoneLogin(false)
                }
                LoginOptionButton {
                    objectName: "login-password-button"
                    Layout.fillWidth: true
                    label: qsTr("auth.password.loginButton")
                    iconName: "lock"
                    enabled: !page.controller.busy
                    onClicked: page.controller.openPhoneLogin(true)
                }
                BusyIndicator {
                    objectName: "login-social-spinner"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    visible: page.controller.socialAvailable && page.controller.socialBusy
                    running: visible
                    palette.dark: Theme.tokens.accent
                }
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: 20 }

            AgreementFooter {
                Layout.fillWidth: true
                controller: page.controller
                centered: true
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: 20 }

            // The guest footer.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                AbstractButton {
                    id: guest
                    objectName: "login-guest-footer"
                    Layout.alignment: Qt.AlignHCenter
                    implicitHeight: 36
                    implicitWidth: guestRow.implicitWidth + 16
                    focusPolicy: Qt.TabFocus
                    hoverEnabled: true
                    onClicked: page.controller.exitAsGuest()
                    Keys.onReturnPressed: guest.clicked()
                    Keys.onEnterPressed: guest.clicked()
                    contentItem: Item {
                        Row {
                            id: guestRow
                            anchors.centerIn: parent
                            spacing: 2
                            Label {
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("auth.guest.enter")
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: guest.hovered ? Theme.tokens.textPrimary : Theme.tokens.textSecondary
                            }
                            PlayerIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevronRight"
                                size: 16
                                color: Theme.tokens.textSecondary
                            }
                        }
                    }
                    background: Item { FocusRing { shown: guest.visualFocus; ringRadius: 18 } }
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "login-region"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: qsTr("auth.region.supported")
                    font.pixelSize: 12
                    color: Theme.tokens.textTertiary
                }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }

    // The guest exit: a cross at the top left.
    AbstractButton {
        id: closeButton
        objectName: "login-close"
        x: 12
        y: 12
        width: 40
        height: 40
        focusPolicy: Qt.TabFocus
        hoverEnabled: true
        Keys.onReturnPressed: closeButton.clicked()
        Keys.onEnterPressed: closeButton.clicked()
        ToolTip.visible: hovered
        ToolTip.text: qsTr("auth.guest.enter")
        Accessible.name: ToolTip.text
        onClicked: page.controller.exitAsGuest()
        contentItem: Item {
            PlayerIcon {
                anchors.centerIn: parent
                name: "close"
                size: 20
                color: Theme.tokens.textPrimary
            }
        }
        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.tokens.textPrimary
                opacity: closeButton.pressed ? 0.1 : (closeButton.hovered ? 0.05 : 0)
            }
            FocusRing { shown: closeButton.visualFocus; ringRadius: 20 }
        }
    }

    PhoneLoginFormPage {
        id: formPage
        width: page.width
        height: page.height
        controller: page.controller
    }
}
