import QtQuick
import QtQuick.Controls
import Merlowave

// "/about": the app's identity, the information pages, the hidden developer switch (five
// taps on the version) and factory reset (five taps on the name), and in developer mode the
// developer rows. Every rule is AboutPageController's.
// The sheets' bodies are components created elsewhere; the linter cannot follow ids into them.
// qmllint disable unqualified
SettingsPageFrame {
    id: page
    property var route
    readonly property var routeProperties: route ? route.pageProperties : ({})
    readonly property AboutPageController controller:
        SettingsScreens.createAboutPage(routeProperties.argument, routeProperties.navId, page)

    objectName: "about-page"
    title: qsTr("settings.about")
    topPadding: 36

    function open(route) { App.pushInTab(route, 3) }

    Connections {
        target: page.controller
        function onResetConfirmRequested() {
            Dialogs.showConfirmDialog(nameLabel, qsTr("reset.confirm"), qsTr("reset.message"),
                                      { title: qsTr("reset.title"), destructive: true },
                                      (yes) => { if (yes) page.controller.performReset() })
        }
    }

    component SwitchTile: SettingsTile {
        id: switchTile
        property bool checked: false
        signal toggled(bool on)
        trailing: Component { Item { implicitWidth: 48; implicitHeight: 28 } }
        AppSwitch {
            objectName: switchTile.objectName + "-switch"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            checked: switchTile.checked
            onToggled: switchTile.toggled(checked)
        }
    }

    Component {
        id: tokenEditor
        Rectangle {
            id: editor
            property var dialog
            objectName: "debug-token-editor"
            width: 380
            height: editorColumn.implicitHeight + 40
            radius: 24
            color: Theme.tokens.surface
            Column {
                id: editorColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 16
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("devMode.debugToken")
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: Theme.scheme.onSurface
                }
                AppTextField {
                    id: tokenField
                    objectName: "debug-token-field"
                    width: parent.width
                    echoMode: TextInput.Password
                    placeholderText: "X-Internal-Debug-Token"
                    text: page.controller.storedDebugToken()
                    Component.onCompleted: forceActiveFocus()
                    onAccepted: editor.dialog.done(tokenField.text)
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    AppButton {
                        text: qsTr("common.cancel")
                        flat: true
                        onClicked: editor.dialog.done(null)
                    }
                    AppButton {
                        objectName: "debug-token-save"
                        text: qsTr("common.save")
                        highlighted: true
                        onClicked: editor.dialog.done(tokenField.text)
                    }
                }
            }
        }
    }

    Component {
        id: environmentPicker
        Column {
            id: picker
            property var dialog
            objectName: "environment-picker"
            width: 380
            topPadding: 16
            bottomPadding: 12
            leftPadding: 20
            rightPadding: 20
            Label {
                textFormat: Text.PlainText
                text: qsTr("devMode.env")
                font.pixelSize: 16
                font.weight: Font.ExtraBold
                color: Theme.scheme.onSurface
                bottomPadding: 8
            }
            Repeater {
                model: page.controller.environmentOptions()
                ItemDelegate {
                    id: envRow
                    required property var modelData
                    required property int index
                    objectName: "environment-" + modelData.name
                    width: picker.width - 40
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle {
                        color: envRow.down ? Theme.alpha(Theme.scheme.onSurface, 0.08) : "transparent"
                        Rectangle {
                            visible: envRow.index > 0
                            width: parent.width
                            height: 1
                            color: Theme.tokens.separator
                            opacity: 0.5
                        }
                    }
                    contentItem: Row {
                        spacing: 8
                        Column {
                            width: parent.width - 26
                            Label {
                                textFormat: Text.PlainText
                                text: qsTr(envRow.modelData.labelKey)
                                font.pixelSize: 15
                                font.weight: envRow.modelData.selected ? Font.Bold : Font.Normal
                                color: envRow.modelData.selected ? Theme.tokens.accent : Theme.scheme.onSurface
                            }
                            Label {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: envRow.modelData.apiUrl
                                font.pixelSize: 12
                                color: Theme.secondaryText
                                elide: Text.ElideMiddle
                            }
                        }
                        Label {
                            textFormat: Text.PlainText
                            visible: envRow.modelData.selected
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\u2713"
                            font.pixelSize: 18
                            color: Theme.tokens.accent
                        }
                    }
                    onClicked: picker.dialog.done(modelData.name)
                }
            }
        }
    }

    function chooseEnvironment(name) {
        if (!controller.environmentNeedsConfirm(name))
            return
        let label = name
        const options = controller.environmentOptions()
        for (let i = 0; i < options.length; ++i)
            if (options[i].name === name)
                label = qsTr(options[i].labelKey)
        Dialogs.showConfirmDialog(page, qsTr("common.confirm"), App.fill(qsTr("devMode.env.confirmRestart"), { env: label }),
                                  { title: qsTr("devMode.env") },
                                  (yes) => { if (yes) page.controller.switchEnvironment(name) })
    }

    Item {
        width: page.columnWidth
        height: Math.max(identity.height + 34 + menu.height + 28 + footer.height,
                         page.flickable.height - page.topPadding - App.metrics.shellContentBottomInset())

        Column {
            id: identity
            width: parent.width
            spacing: 0
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 96
                height: 96
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 10
                    radius: 24
                    color: Theme.alpha(Theme.tokens.accent, 0.32)
                    opacity: 0.5
                    scale: 0.92
                }
                Image {
                    objectName: "about-logo"
                    anchors.fill: parent
                    source: "qrc:/assets/icons/logo.png"
                    sourceSize.width: 192
                    sourceSize.height: 192
                    fillMode: Image.PreserveAspectFit
                }
            }
            Item { width: 1; height: 16 }
            Label {
                id: nameLabel
                textFormat: Text.PlainText
                objectName: "about-app-name"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("app.name")
                font.pixelSize: 22
                font.weight: Font.Bold
                color: Theme.tokens.textPrimary
                TapHandler { onTapped: page.controller.tapAppName() }
            }
            Item { width: 1; height: 4 }
            Label {
                textFormat: Text.PlainText
                objectName: "about-version"
                anchors.horizontalCenter: parent.horizontalCenter
                text: App.fill(qsTr(page.controller.versionLabelKey),
                               { version: page.controller.versionName, build: page.controller.buildNumber })
                font.pixelSize: 14
                color: Theme.secondaryText
                TapHandler { onTapped: page.controller.tapVersion() }
            }
        }

        SettingsGroup {
            id: menu
            objectName: "about-menu"
            anchors { top: identity.bottom; topMargin: 34 }
            width: parent.width
            readonly property bool dev: page.controller.devModeOn
            SettingsTile {
                id: rateTile
                objectName: "about-rate"
                visible: page.controller.storeAvailable
                icon: "\u2605"
                title: qsTr("settings.rateApp")
                tappable: true
                onTapped: Dialogs.showConfirmDialog(rateTile, qsTr("settings.rateApp"), qsTr("settings.rateApp.message"), {},
                                                    (yes) => { if (yes) page.controller.openStorePage() })
            }
            SettingsTile {
                objectName: "about-check-update"
                icon: "\u21BB"
                title: qsTr("settings.checkUpdate")
                tappable: true
                onTapped: page.controller.checkForUpdate()
            }
            SettingsTile {
                objectName: "about-filing"
                icon: "\u2756"
                title: qsTr("settings.about.filingInfo")
                tappable: true
                onTapped: page.open("/settings/filing-info")
            }
            SettingsTile {
                objectName: "about-copyright"
                icon: "\u00A9"
                title: qsTr("copyright.title")
                tappable: true
                onTapped: page.open("/settings/copyright-info")
            }
            SettingsTile {
                objectName: "dev-app-log"
                visible: menu.dev && page.controller.appLogPage
                icon: "\u2630"
                title: qsTr("appLog.title")
                tappable: true
                onTapped: page.open("/settings/app-log")
            }
            SettingsTile {
                objectName: "dev-app-info"
                visible: menu.dev && page.controller.appInfoPage
                icon: "\u24D8"
                title: qsTr("settings.appInfo")
                tappable: true
                onTapped: page.open("/settings/app-info")
            }
            SettingsTile {
                objectName: "dev-subtitle-corrections"
                visible: menu.dev && page.controller.correctionsPage
                icon: "\u270E"
                title: qsTr("subtitleCorrection.review.title")
                tappable: true
                onTapped: page.open("/settings/subtitle-corrections")
            }
            SettingsTile {
                objectName: "dev-takedowns"
                visible: menu.dev && page.controller.takedownsPage
                iconComponent: Component { PlayerIcon { name: "eyeSlash"; size: 22; color: Theme.scheme.primary } }
                title: qsTr("takedown.manage.title")
                tappable: true
                onTapped: page.open("/settings/takedowns")
            }
            SettingsTile {
                objectName: "dev-storefront"
                visible: menu.dev
                icon: "\u2690"
                title: qsTr("devMode.chartStorefront")
                tappable: true
                trailing: Component { SettingsTrailingLabel { text: page.controller.chartStorefront } }
                onTapped: page.controller.cycleStorefront()
            }
            SwitchTile {
                objectName: "dev-lang-tag"
                visible: menu.dev
                icon: "#"
                title: qsTr("devMode.langTag.alwaysOn")
                checked: page.controller.langTag
                onToggled: (on) => page.controller.setLangTag(on)
            }
            SwitchTile {
                objectName: "dev-dai-tag"
                visible: menu.dev
                icon: "#"
                title: qsTr("devMode.daiTag.alwaysOn")
                checked: page.controller.daiTag
                onToggled: (on) => page.controller.setDaiTag(on)
            }
            SwitchTile {
                objectName: "dev-translate"
                visible: menu.dev
                icon: "文"
                title: qsTr("devMode.translate.alwaysOn")
                subtitle: qsTr("devMode.translate.desc")
                checked: page.controller.translateEpisode
                onToggled: (on) => page.controller.setTranslateEpisode(on)
            }
            SwitchTile {
                objectName: "dev-audio-proxy"
                visible: menu.dev
                icon: "\u266A"
                title: qsTr("devMode.audioProxy")
                subtitle: qsTr("devMode.audioProxy.desc")
                checked: page.controller.audioProxy
                onToggled: (on) => page.controller.setAudioProxy(on)
            }
            SwitchTile {
                objectName: "dev-queue-sync"
                visible: menu.dev
                icon: "\u2601"
                title: qsTr("devMode.queueSync")
                subtitle: qsTr("devMode.queueSync.desc")
                checked: page.controller.queueSync
                onToggled: (on) => page.controller.setQueueSync(on)
            }
            SettingsTile {
                id: tokenTile
                objectName: "dev-debug-token"
                visible: menu.dev
                icon: "\u2731"
                title: qsTr("devMode.debugToken")
                tappable: true
                trailing: Component { SettingsTrailingLabel { text: qsTr(page.controller.debugTokenLabelKey) } }
                onTapped: Dialogs.showPaneDialog(tokenTile, tokenEditor, {}, (value) => {
                    if (typeof value === "string")
                        page.controller.saveDebugToken(value)
                })
            }
            SettingsTile {
                id: envTile
                objectName: "dev-environment"
                visible: menu.dev
                icon: "\u2699"
                title: qsTr("devMode.env")
                tappable: true
                trailing: Component { SettingsTrailingLabel { text: page.controller.environmentName } }
                onTapped: Dialogs.showAdaptivePopover(envTile, environmentPicker, 380, { backgroundColor: Theme.tokens.surface },
                                                      (value) => page.chooseEnvironment(value))
            }
        }

        Column {
            id: footer
            anchors { bottom: parent.bottom; bottomMargin: 8 }
            width: parent.width
            spacing: 6
            AppButton {
                objectName: "about-privacy-policy"
                visible: SettingsScreens.webViewExists()
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: qsTr("settings.about.privacyPolicy")
                onClicked: App.openWebView(qsTr("settings.about.privacyPolicy"), page.controller.privacyPolicyUrl)
            }
            Label {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("settings.about.copyright")
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                font.pixelSize: 12
                lineHeight: 1.45
                color: Theme.secondaryText
            }
        }
    }
}
