pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The form's own picture picker: the current folder's subfolders beside its pictures as
// thumbnails; a click, Space or Enter picks or unpicks one, up to the form's free slots.
// Escape closes only the picker. PictureFolderModel lists and bounds the folder.
ModalPopup {
    id: picker
    property FeedbackFormController controller
    signal picked(var urls)

    objectName: "feedback-picture-picker"
    parent: Overlay.overlay
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Theme.scrim }
    readonly property real winWidth: parent ? parent.width : 0
    readonly property real winHeight: parent ? parent.height : 0
    width: Math.min(winWidth - 48, 960)
    height: Math.min(winHeight - 48, 680)
    x: (winWidth - width) / 2
    y: (winHeight - height) / 2
    background: Rectangle { radius: 24; color: Theme.tokens.surface }

    // Opens on the pictures folder the first time, then where the user last was.
    function openPicker() {
        if (!picker.controller || !picker.controller.canAddImage)
            return
        if (folderModel.folderPath === "")
            folderModel.folder = SettingsScreens.picturesFolder()
        folderModel.clearSelection()
        folderModel.limit = picker.controller.freeSlots()
        open()
    }
    // The grid takes the keys once open (the popup itself takes the focus as it opens).
    onOpened: grid.forceActiveFocus()
    function accept() {
        const urls = folderModel.selectedUrls
        close()
        if (urls.length > 0)
            picker.picked(urls)
    }

    PictureFolderModel {
        id: folderModel
        objectName: "picture-folder-model"
    }

    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 64
            AppBarBackButton {
                id: upButton
                objectName: "picture-picker-up"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                popsRoute: false
                enabled: folderModel.canGoUp
                Accessible.name: qsTr("feedback.picker.up")
                ToolTip.text: qsTr("feedback.picker.up")
                onBack: folderModel.goUp()
            }
            Column {
                anchors { left: upButton.right; leftMargin: 12; right: places.left; rightMargin: 12
                          verticalCenter: parent.verticalCenter }
                Label {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: qsTr("feedback.picker.title")
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: Theme.scheme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "picture-picker-path"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: folderModel.folderPath
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    elide: Text.ElideMiddle
                }
            }
            Row {
                id: places
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                spacing: 8
                AppButton {
                    objectName: "picture-picker-pictures"
                    text: qsTr("feedback.picker.pictures")
                    flat: true
                    onClicked: folderModel.folder = SettingsScreens.picturesFolder()
                }
                AppButton {
                    objectName: "picture-picker-home"
                    text: qsTr("feedback.picker.home")
                    flat: true
                    onClicked: folderModel.folder = folderModel.homeFolder
                }
            }
        }
        Rectangle {
            id: rule
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Theme.alpha(Theme.tokens.separator, 0.6)
        }

        Label {
            id: foldersHeading
            textFormat: Text.PlainText
            anchors { top: rule.bottom; topMargin: 12; left: parent.left; leftMargin: 20 }
            text: qsTr("feedback.picker.folders")
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        ListView {
            id: folderList
            objectName: "picture-picker-folders"
            anchors { top: foldersHeading.bottom; topMargin: 6; bottom: footer.top; bottomMargin: 10
                      left: parent.left; leftMargin: 10 }
            width: Math.min(240, parent.width * 0.3)
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            model: folderModel.folders
            Keys.onReturnPressed: folderList.openCurrent()
            Keys.onEnterPressed: folderList.openCurrent()
            Keys.onSpacePressed: folderList.openCurrent()
            function openCurrent() {
                if (currentIndex >= 0 && currentIndex < count)
                    folderModel.openFolder(folderModel.folders[currentIndex])
            }
            delegate: Rectangle {
                id: folderRow
                required property string modelData
                required property int index
                objectName: "picture-picker-folder-" + index
                width: folderList.width
                height: 40
                radius: 10
                color: rowHover.hovered ? Theme.alpha(Theme.tokens.accent, 0.10) : "transparent"
                HoverHandler { id: rowHover }
                Label {
                    textFormat: Text.PlainText
                    anchors { left: parent.left; right: parent.right; leftMargin: 10; rightMargin: 10
                              verticalCenter: parent.verticalCenter }
                    text: "\u25B8  " + folderRow.modelData
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: Theme.tokens.textPrimary
                }
                FocusRing {
                    anchors.margins: 1
                    shown: folderList.activeFocus && folderList.currentIndex === folderRow.index
                    ringRadius: 8
                }
                TapHandler {
                    onTapped: {
                        folderList.currentIndex = folderRow.index
                        folderModel.openFolder(folderRow.modelData)
                    }
                }
            }
        }
        Rectangle {
            anchors { top: rule.bottom; bottom: footer.top; left: folderList.right; leftMargin: 10 }
            width: 1
            color: Theme.alpha(Theme.tokens.separator, 0.6)
        }

        GridView {
            id: grid
            objectName: "picture-picker-grid"
            readonly property int columns: Math.max(1, Math.floor(width / 132))
            anchors { top: rule.bottom; bottom: footer.top; left: folderList.right; right: parent.right
                      leftMargin: 21; rightMargin: 10; topMargin: 10 }
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            cellWidth: width / columns
            cellHeight: cellWidth + 22
            cacheBuffer: 0
            model: folderModel
            Keys.onReturnPressed: folderModel.toggle(grid.currentIndex)
            Keys.onEnterPressed: folderModel.toggle(grid.currentIndex)
            Keys.onSpacePressed: folderModel.toggle(grid.currentIndex)
            delegate: Item {
                id: tile
                required property int index
                required property string name
                required property string thumbnail
                required property bool selected
                required property int pickNumber
                objectName: "picture-picker-item-" + index
                width: grid.cellWidth
                height: grid.cellHeight
                Rectangle {
                    id: frame
                    x: 6
                    y: 6
                    width: parent.width - 12
                    height: width
                    radius: 8
                    color: Theme.tokens.pageBackground
                    border.width: tile.selected ? 3 : 1
                    border.color: tile.selected ? Theme.tokens.accent : Theme.alpha(Theme.tokens.separator, 0.8)
                    Label {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        visible: thumb.status !== Image.Ready
                        text: "\u25A1"
                        font.pixelSize: 28
                        color: Theme.alpha(Theme.secondaryText, 0.5)
                    }
                    Image {
                        id: thumb
                        // Inset enough that its square corners stay inside the rounded frame.
                        anchors { fill: parent; margins: 4 }
                        source: tile.thumbnail
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        smooth: true
                    }
                    Rectangle {
                        objectName: "picture-picker-mark-" + tile.index
                        visible: tile.selected
                        anchors { right: parent.right; top: parent.top; margins: 6 }
                        width: 26
                        height: 26
                        radius: 13
                        color: Theme.tokens.accent
                        Label {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: tile.pickNumber
                            color: "white"
                            font.pixelSize: 13
                            font.weight: Font.Bold
                        }
                    }
                    FocusRing {
                        shown: grid.activeFocus && grid.currentIndex === tile.index
                        ringRadius: 8
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    anchors { top: frame.bottom; topMargin: 2; left: frame.left; right: frame.right }
                    text: tile.name
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
                TapHandler {
                    onTapped: {
                        grid.currentIndex = tile.index
                        grid.forceActiveFocus()
                        folderModel.toggle(tile.index)
                    }
                }
            }

            AppLoadingState {
                anchors.centerIn: parent
                visible: folderModel.loading
            }
            AppEmptyState {
                objectName: "picture-picker-empty"
                anchors.fill: parent
                visible: !folderModel.loading && grid.count === 0
                icon: folderModel.unreadable ? "\u26A0" : "\u25A1"
                message: folderModel.unreadable ? qsTr("feedback.picker.unreadable") : qsTr("feedback.picker.empty")
            }
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 68
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.alpha(Theme.tokens.separator, 0.6)
            }
            Label {
                objectName: "picture-picker-hint"
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 20; right: buttons.left; rightMargin: 12
                          verticalCenter: parent.verticalCenter }
                text: (folderModel.truncated ? App.fill(qsTr("feedback.picker.truncated"), { count: folderModel.entryLimit }) + "  " : "")
                      + App.fill(qsTr("feedback.picker.limit"), { count: folderModel.remaining })
                color: folderModel.full ? Theme.tokens.accent : Theme.secondaryText
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            Row {
                id: buttons
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                spacing: 8
                AppButton {
                    objectName: "picture-picker-cancel"
                    text: qsTr("common.cancel")
                    flat: true
                    onClicked: picker.close()
                }
                AppButton {
                    objectName: "picture-picker-add"
                    text: App.fill(qsTr("feedback.picker.add"), { count: folderModel.selectedCount })
                    highlighted: true
                    enabled: folderModel.selectedCount > 0
                    onClicked: picker.accept()
                }
            }
        }
    }
}
