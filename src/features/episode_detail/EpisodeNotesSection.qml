pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The user's notes on this episode and the words saved from it, by time.
Item {
    id: section
    required property EpisodeDetailController controller
    readonly property EpisodeNotesSectionController notes:
        EpisodeScreens.createNotesSection(controller.showId, controller.guid, section)

    objectName: "episode-notes-section"

    // The page's show and guid may arrive after the section is made: each new controller starts
    // (one left unstarted would show its loading state for ever).
    onNotesChanged: notes.start()
    Component.onCompleted: notes.start()

    AppEmptyState {
        anchors.fill: parent
        visible: section.notes.state === EpisodeNotesSectionController.EmptyState
        icon: "\u25A4"
        message: qsTr("episodeDetail.notes.empty")
    }
    AppEmptyState {
        objectName: "episode-notes-login"
        anchors.fill: parent
        visible: section.notes.state === EpisodeNotesSectionController.LoginGuide
        icon: "\u25A4"
        message: qsTr("vocabulary.loginGuide")
    }
    EpisodePillButton {
        objectName: "episode-notes-sign-in"
        visible: section.notes.state === EpisodeNotesSectionController.LoginGuide
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.verticalCenter; topMargin: 56 }
        text: qsTr("auth.entry.login")
        onClicked: section.notes.signIn()
    }
    AppLoadingState {
        anchors.fill: parent
        visible: section.notes.state === EpisodeNotesSectionController.Loading
    }
    AppErrorState {
        anchors.fill: parent
        visible: section.notes.state === EpisodeNotesSectionController.Error
        message: section.notes.errorText
        onRetry: section.notes.retry()
    }

    ListView {
        anchors.fill: parent
        visible: section.notes.state === EpisodeNotesSectionController.List
        clip: true
        model: section.notes.entries
        delegate: Item {
            id: row
            required property var modelData
            readonly property bool isNote: modelData.kind === "note"
            width: section.width
            height: (isNote ? noteRow.height : wordRow.height) + 1
            EpisodeNoteRow {
                id: noteRow
                visible: row.isNote
                x: 20
                width: parent.width - 36
                height: visible ? implicitHeight : 0
                noteId: row.modelData.id
                title: row.modelData.title
                text: row.modelData.text
                highlight: row.modelData.highlight
                annotation: row.modelData.annotation
                hasSnapshot: row.modelData.hasSnapshot
                positionMs: row.modelData.timeMs
                onOpened: NoteSheets.showNoteDetailSheet(section, section.notes.noteById(row.modelData.id),
                                                         ms => section.controller.jumpTo(ms), null)
                onJumpRequested: ms => section.controller.jumpTo(ms)
                onDeleteRequested: section.notes.deleteNote(row.modelData.id)
            }
            EpisodeTimelineRow {
                id: wordRow
                objectName: "note-row-" + row.modelData.id
                visible: !row.isNote
                x: 20
                width: parent.width - 36
                height: visible ? implicitHeight : 0
                iconName: "bookFilled"
                title: row.modelData.title
                text: row.modelData.text
                highlight: row.modelData.highlight
                positionMs: row.modelData.timeMs
                chipKey: "note-jump-" + row.modelData.id
                onTapped: pos => section.notes.openEntry(row.modelData.id, pos)
                onJumpRequested: ms => section.controller.jumpTo(ms)
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 20 }
                height: 1
                color: Theme.tokens.separator
            }
        }
    }
}
