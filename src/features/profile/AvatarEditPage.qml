pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Merlowave

// "/settings/profile/avatar": the preview, the album entry, the two gender pages of built-in
// avatars with their skin pickers, and the save bar. AvatarEditController holds the selection
// and runs the pick and the save; the page draws it and forwards taps.
Rectangle {
    id: page
    property var route
    property string pageName
    property var argument
    property int navId: 0
    readonly property AvatarEditController controller: ProfileScreens.createAvatarEdit(page)
    readonly property ProfileController profile: ProfileScreens.profile()
    readonly property real columnWidth: Math.min(page.width - 40, 700)

    objectName: "avatar-edit-page"
    color: Theme.tokens.pageBackground

    function close() {
        const nav = LayoutRules.navigatorOf(page) || App.navigator
        if (nav)
            nav.maybePop()
    }
    Keys.onEscapePressed: (event) => { event.accepted = true; page.close() }
    // Taps on the page's empty parts stay on the page.
    MouseArea { anchors.fill: parent }

    Connections {
        target: page.controller
        function onSaved() { page.close() }
    }

    FileDialog {
        id: picker
        objectName: "avatar-gallery-picker"
        title: qsTr("profile.avatarFromGallery")
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)"]
        onAccepted: page.controller.picked(picker.selectedFile)
        onRejected: page.controller.pickCancelled()
    }

    Item {
        id: titleBar
        width: parent.width
        height: 52
        AppBarBackButton {
            objectName: "avatar-edit-back"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            popsRoute: false
            onBack: page.close()
        }
        Label {
            textFormat: Text.PlainText
            objectName: "avatar-edit-title"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 120)
            elide: Text.ElideRight
            text: qsTr("profile.avatarEditTitle")
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
        }
    }

    Column {
        id: head
        anchors { top: titleBar.bottom; topMargin: 8; horizontalCenter: parent.horizontalCenter }
        width: page.columnWidth
        spacing: 12

        // Preview: the cropped picture, else the chosen built-in one, else the current avatar.
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120
                radius: 60
                color: Theme.tokens.surface
                border.width: 1
                border.color: Theme.alpha(Theme.tokens.separator, 0.8)
                ProfileAvatar {
                    objectName: "avatar-edit-preview"
                    anchors.centerIn: parent
                    diameter: 112
                    url: page.profile ? page.profile.avatarUrl : ""
                    source: page.controller.previewSource
                }
            }
            Label {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("profile.avatarPreviewHint")
                font.pixelSize: 13
                color: Theme.secondaryText
            }
        }

        ItemDelegate {
            id: galleryEntry
            objectName: "avatar-gallery-entry"
            width: parent.width
            height: 52
            enabled: !page.controller.picking
            onClicked: {
                if (page.controller.beginPick())
                    picker.open()
            }
            background: Rectangle {
                radius: 14
                color: galleryEntry.down ? Theme.tokens.accentSoft : Theme.tokens.surface
            }
            contentItem: Item {
                // A picture: a frame with a sun and a hill.
                Rectangle {
                    id: photoIcon
                    anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                    width: 20
                    height: 16
                    radius: 3
                    color: "transparent"
                    border.width: 1.6
                    border.color: Theme.tokens.accent
                    clip: true
                    Rectangle { x: 12; y: 3; width: 4; height: 4; radius: 2; color: Theme.tokens.accent }
                    Rectangle { x: 2; y: 9; width: 12; height: 12; radius: 6; color: Theme.tokens.accent }
                }
                Label {
                    textFormat: Text.PlainText
                    anchors { left: photoIcon.right; leftMargin: 12; right: galleryTail.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    elide: Text.ElideRight
                    text: qsTr("profile.avatarFromGallery")
                    font.pixelSize: 16
                    color: Theme.scheme.onSurface
                }
                Item {
                    id: galleryTail
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: 22
                    height: 22
                    Label {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        visible: !page.controller.picking
                        text: "\u203A"
                        font.pixelSize: 22
                        color: Theme.secondaryText
                    }
                    BusyIndicator {
                        anchors.fill: parent
                        running: page.controller.picking
                        visible: page.controller.picking
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: 24
            Label {
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 4; verticalCenter: parent.verticalCenter }
                text: qsTr("profile.avatarBuiltin")
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Theme.tokens.textPrimary
            }
            // Which gender page is shown; the dots do not react to taps.
            Row {
                objectName: "avatar-page-indicator"
                anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                spacing: 6
                Repeater {
                    model: 2
                    Rectangle {
                        required property int index
                        readonly property bool current: page.controller.currentPage === index
                        width: current ? 18 : 6
                        height: 6
                        radius: 3
                        color: current ? Theme.tokens.accent : Theme.alpha(Theme.secondaryText, 0.3)
                        Behavior on width { NumberAnimation { duration: 200 } }
                        Behavior on color { ColorAnimation { duration: 200 } }
                    }
                }
            }
        }
    }

    Rectangle {
        id: panel
        anchors { top: head.bottom; topMargin: 10; bottom: saveBar.top; bottomMargin: 12; horizontalCenter: parent.horizontalCenter }
        width: page.columnWidth
        radius: 16
        color: Theme.tokens.surface
        clip: true
        SwipeView {
            id: pager
            objectName: "avatar-pager"
            anchors.fill: parent
            currentIndex: page.controller.currentPage
            onCurrentIndexChanged: page.controller.currentPage = currentIndex
            AvatarGrid { gender: 0; controller: page.controller }
            AvatarGrid { gender: 1; controller: page.controller }
        }
    }

    Item {
        id: saveBar
        anchors { bottom: parent.bottom; bottomMargin: 20; horizontalCenter: parent.horizontalCenter }
        width: page.columnWidth
        height: 50
        Rectangle {
            objectName: "avatar-save"
            anchors.fill: parent
            radius: 25
            opacity: page.controller.canSave ? 1 : 0.5
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.tokens.accentLight }
                GradientStop { position: 1; color: Theme.tokens.accent }
            }
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: !page.controller.busy
                text: qsTr("common.save")
                font.pixelSize: 16
                font.weight: Font.Bold
                color: "white"
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: 26
                height: 26
                running: page.controller.busy
                visible: page.controller.busy
                palette.dark: "white"
            }
            TapHandler {
                enabled: page.controller.canSave
                onTapped: page.controller.save()
            }
        }
    }
}
