import QtQuick
import MerlowaveHost.Lookup

// A further block of the entry under its title: examples with a speak button each, a text,
// a row of chips, or phrases with their meanings.
Column {
    id: section
    required property var modelData
    required property var appearance
    required property QtObject panelModel
    readonly property string speakHelp: modelData.speakLabel !== null ? modelData.speakLabel
                                                                       : (appearance.strings.speak || "")

    objectName: "section"
    topPadding: 12
    spacing: 6

    FontMetrics {
        id: exampleMetrics
        font.pixelSize: 14
    }
    FontMetrics {
        id: textMetrics
        font.pixelSize: 12
    }

    Text {
        textFormat: Text.PlainText
        objectName: "section-title"
        width: section.width
        text: section.modelData.title
        wrapMode: Text.Wrap
        font.pixelSize: 12
        font.weight: Font.ExtraBold
        color: section.appearance.secondaryText
    }
    Repeater {
        model: section.modelData.examples
        Item {
            id: example
            required property var modelData
            required property int index
            objectName: "section-example"
            width: section.width
            implicitHeight: Math.max(exampleTexts.implicitHeight, speak.height) + 8
            Column {
                id: exampleTexts
                width: parent.width - speak.width - 8
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: example.modelData.text
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(exampleMetrics.height) + 2
                    color: section.appearance.text
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: example.modelData.translation !== null
                    text: example.modelData.translation || ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: section.appearance.secondaryText
                }
            }
            LookupSpeakButton {
                id: speak
                objectName: "speak-example"
                x: parent.width - width
                appearance: section.appearance
                help: section.speakHelp
                onClicked: section.panelModel.send("speakExample", { "index": example.index })
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "section-text"
        width: section.width
        visible: section.modelData.text !== null
        text: section.modelData.text || ""
        wrapMode: Text.Wrap
        font.pixelSize: 12
        lineHeightMode: Text.FixedHeight
        lineHeight: Math.ceil(textMetrics.height) + 3
        color: section.appearance.secondaryText
    }
    ChipFlow {
        objectName: "section-chips"
        width: section.width
        visible: section.modelData.chips.length > 0
        Repeater {
            model: section.modelData.chips
            LookupChip {
                required property var modelData
                chipText: modelData.text
                prefix: modelData.prefix
                emphasized: modelData.emphasized
                appearance: section.appearance
                onClicked: section.panelModel.send("related", { "word": modelData.text })
            }
        }
    }
    Repeater {
        model: section.modelData.phrases
        Item {
            id: phrase
            required property var modelData
            objectName: "section-phrase"
            width: section.width
            implicitHeight: Math.max(phraseChip.height, meaning.visible ? meaning.y + meaning.implicitHeight : 0) + 6
            LookupChip {
                id: phraseChip
                chipText: phrase.modelData.phrase
                emphasized: true
                appearance: section.appearance
                onClicked: section.panelModel.send("related", { "word": phrase.modelData.phrase })
            }
            Text {
                textFormat: Text.PlainText
                id: meaning
                x: phraseChip.width + 8
                y: 3
                width: parent.width - x
                visible: phrase.modelData.meaning !== null
                text: phrase.modelData.meaning || ""
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: section.appearance.secondaryText
            }
        }
    }
}
