import QtQuick
import QtQuick.Controls
import Merlowave

// The Settings tab's root page: the account card, the preferences other services own (app
// language, theme, native language, window closing) and the entries to the settings and
// information pages. Every value follows SettingsTabController, which follows its service.
// The sheets' bodies are components created elsewhere; the linter cannot follow ids into them.
// qmllint disable unqualified
Rectangle {
    id: page
    property int navId: 3
    property var shell
    readonly property SettingsTabController controller: SettingsScreens.createSettingsTab(undefined, page.navId, page)

    objectName: "settings-tab"
    color: Theme.tokens.pageBackground

    function scrollToTop() {
        scrollAnim.from = list.contentY
        scrollAnim.start()
    }
    function open(route) { App.pushInTab(route, 3, undefined, true) }
    function optionsOf(list) {
        const out = []
        for (let i = 0; i < list.length; ++i)
            out.push({ label: qsTr(list[i].labelKey), value: list[i].value, selected: list[i].selected })
        return out
    }

    NumberAnimation { id: scrollAnim; target: list; property: "contentY"; to: list.originY; duration: 240; easing.type: Easing.OutCubic }

    Component {
        id: themeSheet
        ThemeSheetBody { controller: page.controller }
    }

    component Trailing: SettingsTrailingLabel {}

    Flickable {
        id: list
        objectName: "settings-tab-list"
        anchors.fill: parent
        contentHeight: column.height + 12 + App.metrics.shellContentBottomInset()
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: Math.max(20, (list.width - width) / 2)
            y: 12
            width: Math.min(list.width - 40, 700)
            spacing: 18

            Label {
                textFormat: Text.PlainText
                objectName: "settings-title"
                text: qsTr("settings.title")
                font.pixelSize: 30
                font.weight: Font.ExtraBold
                color: Theme.tokens.textPrimary
                bottomPadding: -2
            }

            // The account card: sign-in entry for a guest, nickname and masked phone when signed in.
            Rectangle {
                id: card
                objectName: "settings-account-card"
                width: column.width
                height: 92
                radius: 20
                color: Theme.tokens.surface
                Accessible.role: Accessible.Button
                Accessible.name: titleLabel.text
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.scheme.onSurface
                    opacity: cardTap.pressed && page.controller.accountOpens ? 0.08 : 0
                }
                Item {
                    id: avatar
                    objectName: "settings-account-avatar"
                    readonly property string shownSource: ProfileScreens.avatarSource(page.controller.avatarUrl, 60, Screen.devicePixelRatio)
                    readonly property bool pictureShown: avatarImage.status === Image.Ready || builtinAvatar.ready
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 60
                    height: 60
                    PaletteSwatch {
                        anchors.centerIn: parent
                        diameter: 60
                        visible: !avatar.pictureShown
                    }
                    // A white person: head and shoulders.
                    Item {
                        anchors.centerIn: parent
                        width: 30
                        height: 30
                        visible: !avatar.pictureShown
                        Rectangle { x: 9; y: 2; width: 12; height: 12; radius: 6; color: "white" }
                        Rectangle { x: 3; y: 16; width: 24; height: 13; radius: 8; color: "white" }
                    }
                    Image {
                        id: avatarImage
                        objectName: "settings-account-avatar-image"
                        anchors.fill: parent
                        visible: status === Image.Ready
                        asynchronous: true
                        smooth: true
                        fillMode: Image.PreserveAspectCrop
                        // Through the image cache, cut to a circle; a built-in picture is the app's own.
                        source: avatar.shownSource.startsWith("qrc:") ? "" : avatar.shownSource
                    }
                    RoundPicture {
                        id: builtinAvatar
                        objectName: "settings-account-avatar-builtin"
                        anchors.fill: parent
                        visible: ready
                        source: avatar.shownSource.startsWith("qrc:") ? avatar.shownSource : ""
                    }
                }
                Column {
                    anchors { left: avatar.right; leftMargin: 14; right: chevron.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    Label {
                        id: titleLabel
                        textFormat: Text.PlainText
                        objectName: "settings-account-title"
                        width: parent.width
                        text: page.controller.accountTitleKey.length > 0 ? qsTr(page.controller.accountTitleKey) : page.controller.accountTitleText
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: Theme.tokens.textPrimary
                        elide: Text.ElideRight
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "settings-account-subtitle"
                        width: parent.width
                        text: page.controller.accountSubtitleKey.length > 0 ? qsTr(page.controller.accountSubtitleKey) : page.controller.accountSubtitleText
                        font.pixelSize: 13
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                }
                SettingsTrailingChevron {
                    id: chevron
                    visible: page.controller.accountOpens
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                }
                TapHandler {
                    id: cardTap
                    enabled: page.controller.accountOpens
                    onTapped: page.controller.openAccount()
                }
            }

            SettingsGroup {
                width: column.width
                SettingsTile {
                    id: languageTile
                    objectName: "settings-app-language"
                    icon: "文"
                    title: qsTr("settings.appLanguage")
                    tappable: true
                    trailing: Component { Trailing { objectName: "settings-app-language-value"; text: qsTr(page.controller.languageLabelKey) } }
                    onTapped: Dialogs.showSettingsOptionSheet(languageTile, page.optionsOf(page.controller.appLanguageOptions()),
                                                              qsTr("settings.appLanguage"), "",
                                                              (value) => page.controller.chooseAppLanguage(value))
                }
                SettingsTile {
                    id: themeTile
                    objectName: "settings-theme"
                    icon: "\u25D1"
                    title: qsTr("settings.theme")
                    tappable: true
                    trailing: Component {
                        Row {
                            spacing: 8
                            PaletteSwatch {
                                anchors.verticalCenter: parent.verticalCenter
                                Accessible.name: qsTr(page.controller.paletteLabelKey)
                            }
                            Trailing { objectName: "settings-theme-value"; text: qsTr(page.controller.themeModeLabelKey) }
                        }
                    }
                    onTapped: Dialogs.showAdaptivePopover(themeTile, themeSheet, 380, { backgroundColor: Theme.tokens.surface })
                }
                // Made again for another user (its state is the user's).
                Loader {
                    id: accountLinks
                    readonly property string userId: page.controller.userId
                    width: parent ? parent.width : 0
                    active: page.controller.signedIn && AccountLinkScreens.linksAvailable()
                    visible: active
                    onUserIdChanged: if (active) { active = false; active = Qt.binding(() => page.controller.signedIn && AccountLinkScreens.linksAvailable()) }
                    sourceComponent: AccountLinksSection {}
                }
            }

            SettingsGroup {
                width: column.width
                SettingsTile {
                    objectName: "settings-playback"
                    icon: "\u25B6"
                    title: qsTr("settings.playback")
                    tappable: true
                    onTapped: page.open("/playback-settings")
                }
                SettingsTile {
                    id: nativeTile
                    objectName: "settings-native-language"
                    icon: "あ"
                    title: qsTr("settings.nativeLanguage")
                    // The value under the long title, so neither is cut in the narrow pane.
                    subtitle: qsTr(page.controller.nativeLanguageLabelKey)
                    tappable: true
                    onTapped: Dialogs.showSettingsOptionSheet(nativeTile, page.optionsOf(page.controller.nativeLanguageOptions()),
                                                              qsTr("settings.nativeLanguage"), qsTr("settings.nativeLanguage.hint"),
                                                              (value) => page.controller.chooseNativeLanguage(value))
                }
                SettingsTile {
                    objectName: "settings-local-dict"
                    icon: "\u2261"
                    title: qsTr("localDict.title")
                    tappable: true
                    onTapped: page.open("/settings/local-dict")
                }
                SettingsTile {
                    id: closeTile
                    objectName: "settings-window-close"
                    visible: page.controller.windowCloseShown
                    icon: "\u2612"
                    title: qsTr("windowClose.title")
                    subtitle: qsTr(page.controller.windowCloseLabelKey)
                    tappable: true
                    onTapped: Dialogs.showSettingsOptionSheet(closeTile, page.optionsOf(page.controller.windowCloseOptions()),
                                                              qsTr("windowClose.title"), "",
                                                              (value) => page.controller.chooseWindowClose(value))
                }
            }

            SettingsGroup {
                width: column.width
                SettingsTile {
                    objectName: "settings-minor-mode"
                    visible: page.controller.minorModeShown
                    icon: "\u271A"
                    title: qsTr("minorMode.title")
                    tappable: true
                    trailing: Component { Trailing { objectName: "settings-minor-mode-value"; text: qsTr(page.controller.minorModeLabelKey) } }
                    onTapped: page.open("/settings/minor-mode")
                }
                SettingsTile {
                    objectName: "settings-contact"
                    icon: "\u2709"
                    title: qsTr("contact.title")
                    tappable: true
                    onTapped: page.open("/settings/contact-us")
                }
                SettingsTile {
                    objectName: "settings-about"
                    icon: "\u24D8"
                    title: qsTr("settings.about")
                    tappable: true
                    onTapped: page.open("/about")
                }
            }

            SettingsGroup {
                width: column.width
                visible: page.controller.signOutShown
                SettingsTile {
                    id: logoutTile
                    objectName: "settings-logout"
                    icon: "\u21AA"
                    title: qsTr("auth.logout")
                    destructive: true
                    tappable: !page.controller.loggingOut
                    trailing: Component { Item {} }
                    onTapped: Dialogs.showConfirmDialog(logoutTile, qsTr("auth.logout"), qsTr("auth.logoutConfirm"),
                                                        { title: qsTr("auth.logout"), destructive: true },
                                                        (yes) => { if (yes) page.controller.logout() })
                }
            }
        }
    }
}
