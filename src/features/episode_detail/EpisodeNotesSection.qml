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
            objectName: (modelData.kind === "note" ? "episode-note-" : "note-row-") + modelData.id
            width: section.width
            height: rowColumn.implicitHeight + 24
            Column {
                id: rowColumn
                anchors { left: parent.left; right: chip.left; top: parent.top; margins: 12; leftMargin: 20 }
                spacing: 4
                Label {
                    visible: text.length > 0
                    text: row.modelData.title
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: Theme.tokens.textPrimary
                }
                Label {
                    width: parent.width
                    text: row.modelData.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Theme.tokens.textSecondary
                }
            }
            Button {
                id: chip
                objectName: (row.modelData.kind === "note" ? "episode-note-jump-" : "note-jump-") + row.modelData.id
                visible: row.modelData.timeMs >= 0
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                flat: true
                text: PlayerFormat.formatClock(row.modelData.timeMs)
                onClicked: section.controller.jumpTo(row.modelData.timeMs)
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 20 }
                height: 0.5
                color: Theme.tokens.separator
            }
            TapHandler {
                onTapped: (point) => section.notes.openEntry(row.modelData.id, row.mapToItem(null, point.position))
            }
        }
    }
}
