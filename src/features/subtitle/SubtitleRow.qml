import QtQuick
import Merlowave

// One sentence of the subtitle list: its start time, the transcript and translation lines as
// the mode shows them, the seek band over the top 34 pixels, and the action bar on the
// current or lingering row.
Item {
    id: row
    objectName: "subtitle-row-" + sentenceIndex
    required property int index
    required property int sentenceIndex
    required property string text
    required property string translation
    required property string timeLabel
    required property int rowState
    required property bool current
    required property bool lingering
    required property bool hasActions
    required property bool showTranscript
    required property bool showTranslation
    required property SubtitleListModel listModel
    required property real textScale
    required property int contentWidth

    readonly property color rowTextColor: current ? Theme.tokens.textPrimary
                                        : rowState === 0 ? Theme.tokens.textTertiary : Theme.tokens.textSecondary

    width: contentWidth
    height: box.height + 4

    Rectangle {
        id: box
        width: parent.width
        height: column.height + 16
        y: 2
        radius: 14
        color: row.current ? Theme.alpha(Theme.tokens.accent, 0.08) : "transparent"

        Column {
            id: column
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 0

            Text {
                textFormat: Text.PlainText
                objectName: "subtitle-row-time"
                renderType: Text.NativeRendering
                height: 22
                verticalAlignment: Text.AlignVCenter
                text: row.timeLabel
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Bold
                font.letterSpacing: 0.2
                color: row.current ? Theme.tokens.accent : Theme.tokens.textTertiary
            }
            SubtitleSentenceText {
                objectName: "subtitle-row-transcript"
                visible: row.showTranscript
                width: parent.width
                controller: row.listModel.controller
                sentenceIndex: row.sentenceIndex
                coordinator: row.listModel.selection
                wordTaps: row.listModel.wordLookupEnabled
                currentWordIndex: row.current ? row.listModel.currentWordIndex : -1
                lookedUpWord: row.listModel.lookedUpWord
                font.pixelSize: 17 * row.textScale
                font.weight: Font.DemiBold
                lineHeight: 1.4
                color: row.rowTextColor
                canLookup: row.listModel.wordLookupEnabled
                canExplain: row.listModel.explainAvailable
                canCorrect: true
                onWordTapped: (word, windowPos) => row.listModel.lookupWord(row, row.sentenceIndex, word, windowPos)
                onLookup: (word, windowPos) => row.listModel.lookupWord(row, row.sentenceIndex, word, windowPos)
                onExplain: text => row.listModel.explainSelection(row, row.sentenceIndex, text)
                onCorrect: text => row.listModel.requestCorrection(row.sentenceIndex, true, text)
            }
            Item {
                width: 1
                height: row.showTranscript && row.showTranslation ? 5 : 0
            }
            SubtitleSelectableLine {
                objectName: "subtitle-row-translation"
                visible: row.showTranslation
                width: parent.width
                text: row.translation
                coordinator: row.listModel.selection
                font.pixelSize: 14 * row.textScale
                lineHeight: 1.35
                color: row.current ? Theme.alpha(Theme.tokens.textPrimary, 0.72) : row.rowTextColor
                canCorrect: row.listModel.canCorrectTranslation
                onTapped: row.listModel.tapRow(row.index)
                onCorrect: text => row.listModel.requestCorrection(row.sentenceIndex, false, text)
            }
        }
    }

    MouseArea {
        objectName: "subtitle-row-seek-band"
        width: parent.width
        height: 34
        cursorShape: Qt.PointingHandCursor
        Accessible.role: Accessible.Button
        Accessible.name: App.fill(qsTr("player.playFromTime"), { time: row.timeLabel })
        onClicked: row.listModel.tapRow(row.index)
    }

    // Made only for the rows that show them: each icon draws through a multisampled layer,
    // which costs too much to keep in every row.
    Loader {
        active: row.hasActions
        anchors { right: parent.right; rightMargin: 4; top: parent.top }
        height: 44
        sourceComponent: SubtitleRowActions {}
        onLoaded: {
            item.listModel = Qt.binding(() => row.listModel);
            item.sentenceIndex = Qt.binding(() => row.sentenceIndex);
            item.pressed.connect(() => { if (row.lingering) row.listModel.restartLinger(); });
        }
    }
}
