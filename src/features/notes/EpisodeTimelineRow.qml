import QtQuick
import QtQuick.Controls
import Merlowave

// A row of the episode page's timeline: icon, optional title, a text with its highlighted part,
// an optional footer and a jump chip. A tap anywhere but on the chip reports `tapped`.
Item {
    id: row
    property string iconName: "bookmarkFilled"
    property string title
    property string text
    property string highlight
    // The footer: the AI mark and/or one line of text (the note's annotation); none when both are off.
    property bool footerBadge: false
    property string footerText
    readonly property bool hasFooter: footerBadge || footerText.length > 0
    // < 0: no chip.
    property real positionMs: -1
    property string chipKey
    // False where the row's owner handles presses itself (a swipeable row).
    property bool tappable: true
    signal tapped(point windowPos)
    signal jumpRequested(real positionMs)

    implicitHeight: Math.max(column.implicitHeight, chip.visible ? chip.height : 0) + 20

    TapHandler {
        enabled: row.tappable
        onTapped: point => row.tapped(row.mapToItem(null, point.position))
    }

    PlayerIcon {
        id: icon
        x: 0
        y: 12
        name: row.iconName
        size: 15
        color: Theme.tokens.accent
    }
    Column {
        id: column
        anchors { left: icon.right; leftMargin: 10; right: chip.visible ? chip.left : parent.right; rightMargin: chip.visible ? 10 : 0 }
        y: 10
        Label {
            textFormat: Text.PlainText
            visible: row.title.length > 0
            width: parent.width
            text: row.title
            elide: Text.ElideRight
            maximumLineCount: 1
            lineHeight: 1.35
            font.pixelSize: 15
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
        Item { width: 1; height: row.title.length > 0 && row.text.length > 0 ? 3 : 0 }
        Label {
            visible: row.text.length > 0
            width: parent.width
            textFormat: Text.StyledText // rich: highlightHtml escapes the sentence
            text: NotesScreens.highlightHtml(row.text, row.highlight, Theme.tokens.accent)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            lineHeight: row.title.length > 0 ? 1.4 : 1.35
            font.pixelSize: row.title.length > 0 ? 13 : 15
            font.weight: row.title.length > 0 ? Font.Normal : Font.Bold
            color: row.title.length > 0 ? Theme.tokens.textSecondary : Theme.tokens.textPrimary
        }
        Item { width: 1; height: row.hasFooter ? 5 : 0 }
        Row {
            visible: row.hasFooter
            width: parent.width
            spacing: 6
            NoteAiBadge {
                visible: row.footerBadge
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                textFormat: Text.PlainText
                visible: row.footerText.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (row.footerBadge ? 40 : 0)
                text: row.footerText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Theme.tokens.textSecondary
            }
        }
    }
    NoteJumpChip {
        id: chip
        objectName: row.chipKey
        visible: row.positionMs >= 0
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        positionMs: Math.max(0, row.positionMs)
        onClicked: row.jumpRequested(row.positionMs)
    }
}
