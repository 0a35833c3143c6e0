import QtQuick
import Merlowave

// A subtitle sentence with tappable words, the current word in the accent colour and the
// dictionary's word also in heavy type, inside a selectable line.
SubtitleSelectableLine {
    id: sentenceText
    property SubtitleController controller
    property int sentenceIndex: -1
    property bool wordTaps: false
    property int currentWordIndex: -1
    property string lookedUpWord

    text: textCore.text
    core: textCore

    SubtitleSentenceTextCore {
        id: textCore
        controller: sentenceText.controller
        sentenceIndex: sentenceText.sentenceIndex
        tappable: sentenceText.wordTaps
        currentWordIndex: sentenceText.currentWordIndex
        lookedUpWord: sentenceText.lookedUpWord
        accentColor: Theme.tokens.accent
        document: sentenceText.textDocument
    }
}
