import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/profile": the avatar, nickname and phone rows and the entry that deletes the
// account. The page keeps no state; everything follows the profile controller.
SettingsPageFrame {
    id: page
    property var route
    readonly property ProfileController profile: ProfileScreens.profile()
    readonly property bool signedIn: page.profile !== null && page.profile.signedIn

    objectName: "profile-editor-page"
    title: qsTr("profile.editTitle")
    topPadding: 12

    Component {
        id: nicknameSheet
        NicknameEditorSheet {}
    }

    Label {
        textFormat: Text.PlainText
        objectName: "profile-logged-out"
        visible: !page.signedIn
        width: page.columnWidth
        topPadding: 120
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("profile.loggedOut")
        font.pixelSize: 15
        color: Theme.secondaryText
    }

    Rectangle {
        objectName: "profile-card"
        visible: page.signedIn
        width: page.columnWidth
        height: rows.height
        radius: 16
        color: Theme.tokens.surface
        clip: true
        Column {
            id: rows
            width: parent.width

            // Avatar row: opens the avatar page; inert while a commit runs.
            ItemDelegate {
                id: avatarRow
                objectName: "profile-avatar-row"
                width: parent.width
                height: 68
                leftPadding: 12
                rightPadding: 12
                enabled: page.signedIn && !page.profile.busy
                onClicked: App.pushModal("/settings/profile/avatar")
                background: Rectangle { color: avatarRow.down ? Theme.tokens.pageBackground : "transparent" }
                contentItem: Item {
                    Label {
                        textFormat: Text.PlainText
                        anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                        text: qsTr("profile.avatar")
                        font.pixelSize: 16
                        color: Theme.scheme.onSurface
                    }
                    ProfileAvatar {
                        objectName: "profile-avatar-preview"
                        anchors { right: avatarChevron.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        diameter: 44
                        url: page.signedIn ? page.profile.avatarUrl : ""
                        busy: page.signedIn && page.profile.busy
                    }
                    Label {
                        id: avatarChevron
                        textFormat: Text.PlainText
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: "\u203A"
                        font.pixelSize: 22
                        color: Theme.secondaryText
                    }
                }
            }
            Rectangle { width: parent.width - 32; x: 16; height: 1; color: Theme.tokens.separator }

            ItemDelegate {
                id: nicknameRow
                objectName: "profile-nickname-row"
                width: parent.width
                height: 56
                leftPadding: 12
                rightPadding: 12
                onClicked: Dialogs.showAdaptivePopover(nicknameRow, nicknameSheet, 420, { backgroundColor: Theme.tokens.surface })
                background: Rectangle { color: nicknameRow.down ? Theme.tokens.pageBackground : "transparent" }
                contentItem: Item {
                    Label {
                        id: nicknameLabel
                        textFormat: Text.PlainText
                        anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                        text: qsTr("profile.nickname")
                        font.pixelSize: 16
                        color: Theme.scheme.onSurface
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "profile-nickname-value"
                        anchors { left: nicknameLabel.right; leftMargin: 16; right: nicknameChevron.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: page.signedIn ? (page.profile.nickname.length > 0 ? page.profile.nickname : qsTr("profile.defaultNickname")) : ""
                        font.pixelSize: 15
                        color: Theme.secondaryText
                    }
                    Label {
                        id: nicknameChevron
                        textFormat: Text.PlainText
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        text: "\u203A"
                        font.pixelSize: 22
                        color: Theme.secondaryText
                    }
                }
            }
            Rectangle {
                visible: phoneRow.visible
                width: parent.width - 32; x: 16; height: 1; color: Theme.tokens.separator
            }
            Item {
                id: phoneRow
                objectName: "profile-phone-row"
                visible: page.signedIn && page.profile.maskedPhone.length > 0
                width: parent.width
                height: 56
                Label {
                    textFormat: Text.PlainText
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                    text: qsTr("profile.phone")
                    font.pixelSize: 16
                    color: Theme.scheme.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "profile-phone-value"
                    anchors { right: parent.right; rightMargin: 30; verticalCenter: parent.verticalCenter }
                    text: page.signedIn ? page.profile.maskedPhone : ""
                    font.pixelSize: 15
                    color: Theme.secondaryText
                }
            }
        }
    }

    Item { width: 1; height: 18; visible: deleteGroup.visible }
    SettingsGroup {
        id: deleteGroup
        width: page.columnWidth
        visible: page.signedIn
        SettingsTile {
            objectName: "profile-delete-account"
            icon: "\u2212"
            title: qsTr("account.delete")
            destructive: true
            tappable: true
            onTapped: {
                if (ProfileScreens.deletionBlocked(page))
                    return
                Dialogs.showConfirmDialog(page, qsTr("account.delete.confirmAction"), qsTr("account.delete.confirmBody"),
                                          { title: qsTr("account.delete.confirmTitle"), destructive: true },
                                          (yes) => { if (yes) ProfileScreens.deleteAccount(page) })
            }
        }
    }
}
