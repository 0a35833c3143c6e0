pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One note in the episode page's notes section: the timeline row with the note's target as
// title, its line, its AI mark and annotation, its moment; a swipe uncovers Delete.
Item {
    id: row
    objectName: "episode-note-" + noteId
    property string noteId
    property string title
    property string text
    property string highlight
    property string annotation
    property bool hasSnapshot: false
    property real positionMs: 0
    signal opened()
    signal jumpRequested(real positionMs)
    signal deleteRequested()

    implicitHeight: timeline.implicitHeight
    // Clipped only while the actions show: a clip per card would keep the list from batching.
    clip: swipe.offset < 0

    RowSwipe {
        id: swipe
        width: row.width
        actionsShare: 0.26
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: swipe.swiping
        onPressed: mouse => { swipe.press(mouse.x, mouse.y); mouse.accepted = true }
        onPositionChanged: mouse => swipe.move(mouse.x, mouse.y)
        onReleased: swipe.release()
        onCanceled: swipe.cancel()
        onClicked: {
            if (swipe.tapAllowed())
                row.opened()
        }
    }
    // A Repeater, not a Loader: Qt 6.4 refuses to make a bound component through a Loader.
    Repeater {
        model: swipe.offset < 0 ? 1 : 0
        delegate: AbstractButton {
            id: deleteAction
            objectName: "episode-note-delete-" + row.noteId
            x: timeline.x + timeline.width
            width: swipe.extent
            height: row.height
            onClicked: {
                // Closing the swipe destroys this button: act first.
                row.deleteRequested()
                swipe.close()
            }
            background: Rectangle { color: Theme.tokens.danger; opacity: deleteAction.pressed ? 0.85 : 1 }
            contentItem: Column {
                spacing: 4
                topPadding: (height - implicitHeight) / 2
                PlayerIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "trash"; size: 20; color: "white" }
                Label {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("common.delete")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }
    EpisodeTimelineRow {
        id: timeline
        x: swipe.offset
        width: row.width
        Behavior on x {
            enabled: !swipe.swiping
            NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
        }
        iconName: "bookmarkFilled"
        tappable: false
        title: row.title
        text: row.text
        highlight: row.highlight
        positionMs: row.positionMs
        chipKey: "episode-note-jump-" + row.noteId
        footerBadge: row.hasSnapshot
        footerText: row.annotation
        onJumpRequested: ms => row.jumpRequested(ms)
    }
}
