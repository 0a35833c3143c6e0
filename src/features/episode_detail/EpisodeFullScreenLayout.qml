import QtQuick
import QtQuick.Controls
import Merlowave

// The expanded player pane: subtitles on the left (the stored split, 55-75 %), the split handle,
// the notes on the right, and the player bar with the full-screen toggle. No shownote here.
Item {
    id: layout
    required property EpisodeDetailController controller

    objectName: "episode-merged-fullscreen"

    Item {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bar.top }
        readonly property real available: width - handle.width

        EpisodeSubtitleSection {
            id: subtitles
            x: 0
            width: Math.round(row.available * layout.controller.subtitleSplit)
            height: parent.height
            controller: layout.controller
            onPlayRequested: layout.controller.startPlayback()
        }
        SplitDragHandle {
            id: handle
            objectName: "episode-split-handle"
            x: subtitles.width
            height: parent.height
            onDragged: (dx) => layout.controller.dragSplit(dx, row.available)
            onDragEnded: layout.controller.endSplitDrag()
        }
        Item {
            anchors { left: handle.right; right: parent.right; top: parent.top; bottom: parent.bottom }
            Label {
                id: notesTitle
                textFormat: Text.PlainText
                objectName: "notes-pane-title"
                x: 20
                y: 16
                text: qsTr("episodeDetail.tab.notes")
                font.pixelSize: 18
                font.weight: Font.Bold
                color: Theme.tokens.textPrimary
            }
            EpisodeNotesSection {
                anchors { left: parent.left; right: parent.right; top: notesTitle.bottom; bottom: parent.bottom; topMargin: 8 }
                controller: layout.controller
            }
        }
    }

    PaneControlBar {
        id: bar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        guid: layout.controller.guid
        trailing: Component { PlayerExpandToggle {} }
    }
}
