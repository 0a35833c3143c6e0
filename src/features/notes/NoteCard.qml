pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One note of the notes list: cover, episode, time and AI mark; the line with its target; the
// annotation. A tap opens it; a swipe toward the leading side uncovers Delete (26 % of the width).
Item {
    id: card
    objectName: "note-" + noteId
    property string noteId
    property string sentence
    property string highlight
    property string annotation
    property bool hasSnapshot: false
    property string clock
    property string title
    property string coverUrl
    property bool selected: false
    signal opened()
    signal deleteRequested()

    function closeSwipe() { swipe.close() }

    implicitHeight: body.implicitHeight + 24
    // Clipped only while the actions show: a clip per card would keep the list from batching.
    clip: swipe.offset < 0

    RowSwipe {
        id: swipe
        width: card.width
        actionsShare: 0.26
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        preventStealing: swipe.swiping
        onPressed: mouse => swipe.press(mouse.x, mouse.y)
        onPositionChanged: mouse => swipe.move(mouse.x, mouse.y)
        onReleased: swipe.release()
        onCanceled: swipe.cancel()
        onClicked: {
            if (swipe.tapAllowed())
                card.opened()
        }
    }

    // Made when a swipe starts, not with every card. A Repeater, not a Loader: Qt 6.4 refuses to
    // make a bound component through a Loader.
    Repeater {
        model: swipe.offset < 0 ? 1 : 0
        delegate: AbstractButton {
            id: deleteAction
            objectName: "note-swipe-delete-" + card.noteId
            x: content.x + content.width
            width: swipe.extent
            height: card.height
            onClicked: {
                // Closing the swipe destroys this button: act first.
                card.deleteRequested()
                swipe.close()
            }
            background: Rectangle {
                radius: 16
                color: Theme.tokens.danger
                opacity: deleteAction.pressed ? 0.85 : 1
            }
            contentItem: Column {
                spacing: 4
                topPadding: (height - implicitHeight) / 2
                PlayerIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "trash"
                    size: 20
                    color: "white"
                }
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

    Rectangle {
        id: content
        x: swipe.offset
        width: card.width
        height: card.height
        radius: 16
        color: Theme.tokens.surface
        Behavior on x {
            enabled: !swipe.swiping
            NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.tokens.accent
            opacity: card.selected ? 0.12 : (touch.pressed && !swipe.swiping ? 0.05 : 0)
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }

        Column {
            id: body
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 14; rightMargin: 14; topMargin: 12 }
            spacing: 8
            Row {
                width: parent.width
                spacing: 8
                ShowCover {
                    anchors.verticalCenter: parent.verticalCenter
                    coverUrl: card.coverUrl
                    size: 28
                    radius: 7
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28 - clockLabel.implicitWidth - (badge.visible ? badge.width + 8 : 0) - 24
                    text: card.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: Theme.tokens.textSecondary
                }
                Label {
                    id: clockLabel
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.clock
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: Theme.tokens.textPrimary
                }
                NoteAiBadge {
                    id: badge
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.hasSnapshot
                }
            }
            Label {
                objectName: "note-sentence-" + card.noteId
                width: parent.width
                textFormat: Text.StyledText // rich: highlightHtml escapes the sentence
                text: NotesScreens.highlightHtml(card.sentence, card.highlight, Theme.tokens.accent)
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                lineHeight: 1.4
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.tokens.textPrimary
            }
            Label {
                textFormat: Text.PlainText
                visible: card.annotation.length > 0
                width: parent.width
                text: card.annotation
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 1.4
                font.pixelSize: 13
                color: Theme.tokens.textSecondary
            }
        }
    }
}
