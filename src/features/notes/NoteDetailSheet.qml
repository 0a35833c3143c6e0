pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One note: where it comes from, the line with its target and the jump chip, the annotation
// with Edit, the saved AI conversation, and Delete. As a sheet (`embedded` false) it closes
// itself on jump and after a delete; inside NoteDetailPage the page pops after a delete.
Item {
    id: view
    // The note (a PodcastNote from a list or the route).
    property var note: null
    readonly property NoteDetailController controller: NotesScreens.createNoteDetail(note, 0, view)
    property bool embedded: false
    // The AdaptiveSheet that holds the sheet form (set by NoteSheets.js).
    property var dialog: null
    signal closeRequested()

    readonly property real windowHeight: Window.window ? Window.window.height : 800
    implicitWidth: 560
    width: parent ? parent.width : implicitWidth
    height: implicitHeight
    implicitHeight: embedded ? 0 : Math.max(280, Math.min(windowHeight * 0.82, windowHeight - 16))

    Component.onCompleted: controller.loadDetail()

    function close() {
        if (dialog)
            dialog.done(null)
        else
            closeRequested()
    }

    Connections {
        target: view.controller
        function onCloseRequested() { view.close() }
    }

    function editAnnotation() {
        Dialogs.open(Qt.resolvedUrl("NoteSaveDialog.qml"), view, { initial: view.controller.annotation },
                     function(answer) { view.controller.applyAnnotation(answer) })
    }
    function confirmDelete() {
        Dialogs.showConfirmDialog(view, qsTr("common.delete"), qsTr("notes.deleteMessage"),
                                  { title: qsTr("notes.deleteTitle"), destructive: true },
                                  function(ok) { if (ok === true) view.controller.remove() })
    }

    Item {
        id: header
        width: parent.width
        height: 56
        Label {
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: qsTr("notes.detailTitle")
            font.pixelSize: 18
            font.family: Theme.fontFamily
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
        Row {
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            NoteIconAction {
                objectName: "note-delete"
                iconName: "trash"
                iconColor: Theme.tokens.danger
                label: qsTr("common.delete")
                enabled: NotesScreens.available
                onClicked: view.confirmDelete()
            }
            NoteIconAction {
                objectName: "note-detail-close"
                visible: !view.embedded
                iconName: "close"
                label: qsTr("common.close")
                onClicked: view.close()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.tokens.separator
        }
    }

    Flickable {
        id: body
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        clip: true
        contentHeight: column.implicitHeight + 14 + (view.embedded ? 140 : 24)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 20
            y: 14
            width: body.width - 40
            spacing: 16

            Label {
                textFormat: Text.PlainText
                objectName: "note-detail-origin"
                visible: text.length > 0
                width: parent.width
                text: view.controller.origin
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                font.family: Theme.fontFamily
                color: Theme.tokens.textSecondary
            }

            Rectangle {
                width: parent.width
                height: Math.max(sentence.implicitHeight, jumpChip.height) + 28
                radius: 14
                color: Theme.alpha(Theme.tokens.accent, 0.08)
                TextEdit {
                    id: sentence
                    objectName: "note-detail-sentence"
                    anchors { left: parent.left; right: jumpChip.left; top: parent.top; margins: 14 }
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText // rich: highlightHtml escapes the sentence
                    text: NotesScreens.highlightHtml(view.controller.sentence, view.controller.highlight,
                                                     Theme.tokens.accent)
                    font.pixelSize: 16
                    font.family: Theme.fontFamily
                    font.weight: Font.DemiBold
                    color: Theme.tokens.textPrimary
                    selectionColor: Theme.alpha(Theme.tokens.accent, 0.3)
                    selectedTextColor: Theme.tokens.textPrimary
                }
                NoteJumpChip {
                    id: jumpChip
                    objectName: "note-detail-jump"
                    anchors { right: parent.right; top: parent.top; margins: 14 }
                    positionMs: view.controller.startMs
                    active: view.controller.canJump
                    onClicked: {
                        if (!view.embedded)
                            view.close()
                        view.controller.jump()
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 6
                Item {
                    width: parent.width
                    height: Math.max(annotationTitle.implicitHeight, editButton.implicitHeight)
                    Label {
                        id: annotationTitle
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("notes.annotation")
                        font.pixelSize: 13
                        font.family: Theme.fontFamily
                        font.weight: Font.Bold
                        color: Theme.tokens.textSecondary
                    }
                    AbstractButton {
                        id: editButton
                        objectName: "note-edit-annotation"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        implicitWidth: editLabel.implicitWidth + 20
                        implicitHeight: 32
                        onClicked: view.editAnnotation()
                        background: Rectangle {
                            radius: 16
                            color: Theme.alpha(Theme.tokens.accent, editButton.pressed ? 0.16 : 0.08)
                        }
                        contentItem: Label {
                            id: editLabel
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: qsTr("common.edit")
                            font.pixelSize: 13
                            font.family: Theme.fontFamily
                            font.weight: Font.DemiBold
                            color: Theme.tokens.accent
                        }
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "note-detail-annotation"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: view.controller.annotation.length > 0 ? view.controller.annotation
                                                                : qsTr("notes.annotationEmpty")
                    font.pixelSize: 15
                    font.family: Theme.fontFamily
                    lineHeight: 1.35
                    color: view.controller.annotation.length > 0 ? Theme.tokens.textPrimary
                                                                 : Theme.tokens.textSecondary
                }
            }

            Column {
                visible: view.controller.hasSnapshot
                width: parent.width
                spacing: 6
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("notes.snapshot")
                    font.pixelSize: 13
                    font.family: Theme.fontFamily
                    font.weight: Font.Bold
                    color: Theme.tokens.textSecondary
                }
                BusyIndicator {
                    objectName: "note-detail-fetching"
                    visible: view.controller.fetching
                    running: visible
                    width: 28
                    height: 28
                }
                AppButton {
                    objectName: "note-detail-retry"
                    visible: !view.controller.fetching && view.controller.fetchFailed
                    text: qsTr("common.retry")
                    onClicked: view.controller.loadDetail()
                }
                Column {
                    visible: !view.controller.fetching && !view.controller.fetchFailed
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: view.controller.messages
                        delegate: Item {
                            id: message
                            required property var modelData
                            width: parent ? parent.width : 0 // none while the repeater drops it
                            height: modelData.user ? bubble.height : answer.implicitHeight
                            Rectangle {
                                id: bubble
                                visible: message.modelData.user
                                anchors.right: parent.right
                                width: Math.min(parent.width - 48, question.implicitWidth + 24)
                                height: question.implicitHeight + 16
                                radius: 14
                                color: Theme.alpha(Theme.tokens.accent, 0.14)
                                TextEdit {
                                    id: question
                                    textFormat: TextEdit.PlainText
                                    x: 12
                                    y: 8
                                    width: Math.min(implicitWidth, message.width - 72)
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.Wrap
                                    text: message.modelData.content
                                    font.pixelSize: 14
                                    font.family: Theme.fontFamily
                                    color: Theme.tokens.textPrimary
                                }
                            }
                            SimpleMarkdown {
                                id: answer
                                visible: !message.modelData.user
                                width: parent.width
                                text: message.modelData.user ? "" : message.modelData.content
                            }
                        }
                    }
                }
            }
        }
    }
}
