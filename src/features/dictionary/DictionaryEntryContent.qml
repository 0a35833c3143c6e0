pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// An entry that is not an MDict page: the senses (with the Glimra picture beside them), the
// extra sections with their word chips, and the Glimra attribution.
Column {
    id: content
    property DictionaryCardModel card: null
    readonly property color muted: Theme.tokens.textSecondary
    readonly property bool hasThumb: card !== null && card.thumbUrl.length > 0

    objectName: "dictionary-entry-content"
    spacing: 0

    Item {
        width: content.width
        height: Math.max(senses.implicitHeight, content.hasThumb && thumb.status !== Image.Error ? 88 : 0)
        Column {
            id: senses
            width: content.hasThumb ? parent.width - 100 : parent.width
            Text {
                textFormat: Text.PlainText
                objectName: "dict-no-definition"
                visible: content.card !== null && content.card.senses.length === 0
                text: qsTr("dict.noDefinition")
                font.pixelSize: 14
                font.family: Theme.fontFamily
                color: content.muted
            }
            Repeater {
                model: content.card ? content.card.senses : []
                Item {
                    id: sense
                    required property var modelData
                    width: senses.width
                    height: senseColumn.implicitHeight + 8
                    Rectangle {
                        id: badge
                        objectName: "dict-pos-badge"
                        visible: sense.modelData.pos.length > 0
                        y: 6
                        width: visible ? posText.implicitWidth + 12 : 0
                        height: posText.implicitHeight + 2
                        radius: 6
                        color: Qt.rgba(content.muted.r, content.muted.g, content.muted.b, 0.07)
                        Text {
                            id: posText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: sense.modelData.pos
                            font.pixelSize: 11
                            font.bold: true
                            font.family: Theme.fontFamily
                            color: content.muted
                        }
                    }
                    Column {
                        id: senseColumn
                        x: badge.width + 8
                        y: 4
                        width: parent.width - x
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: sense.modelData.definition
                            wrapMode: Text.Wrap
                            font.pixelSize: 15
                            font.weight: 600
                            font.family: Theme.fontFamily
                            color: Theme.tokens.textPrimary
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: text.length > 0
                            width: parent.width
                            text: sense.modelData.definitionEn
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            font.family: Theme.fontFamily
                            color: content.muted
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: text.length > 0
                            topPadding: 1
                            width: parent.width
                            text: sense.modelData.example
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            font.italic: true
                            font.family: Theme.fontFamily
                            color: content.muted
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: text.length > 0
                            width: parent.width
                            text: sense.modelData.exampleTranslation
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            font.family: Theme.fontFamily
                            color: content.muted
                        }
                    }
                }
            }
        }
        // The Glimra picture: a tinted box while it loads, nothing when it fails.
        Rectangle {
            objectName: "dict-glimra-thumb"
            visible: content.hasThumb && thumb.status !== Image.Error
            anchors.right: parent.right
            width: 88
            height: 88
            radius: 12
            clip: true
            color: Qt.rgba(Theme.tokens.accentSoft.r, Theme.tokens.accentSoft.g, Theme.tokens.accentSoft.b, 0.5)
            Image {
                id: thumb
                anchors.fill: parent
                source: content.hasThumb ? content.card.thumbUrl : ""
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: 256
                asynchronous: true
                cache: true
                visible: status === Image.Ready
            }
        }
    }

    Repeater {
        model: content.card ? content.card.sections : []
        Column {
            id: section
            required property var modelData
            objectName: "dict-section-" + modelData.labelKey
            width: content.width
            topPadding: 12
            spacing: 6
            Text {
                textFormat: Text.PlainText
                text: qsTr(section.modelData.labelKey)
                font.pixelSize: 13
                font.weight: 800
                font.family: Theme.fontFamily
                color: content.muted
            }
            // Examples: text, translation and a speaker.
            Repeater {
                model: section.modelData.kind === "examples" ? section.modelData.examples : []
                Item {
                    id: example
                    required property var modelData
                    width: section.width
                    height: Math.max(exampleColumn.implicitHeight, 30) + 8
                    Column {
                        id: exampleColumn
                        width: parent.width - 38
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: example.modelData.text
                            wrapMode: Text.Wrap
                            lineHeight: 1.4
                            font.pixelSize: 14
                            font.family: Theme.fontFamily
                            color: Theme.tokens.textPrimary
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: text.length > 0
                            width: parent.width
                            text: example.modelData.translation
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            font.family: Theme.fontFamily
                            color: content.muted
                        }
                    }
                    DictSpeakButton {
                        objectName: "dict-speak-example"
                        anchors.right: parent.right
                        label: qsTr("dict.speakExample")
                        onTapped: content.card.speakExample(example.modelData.index)
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                visible: section.modelData.kind === "text"
                width: section.width
                text: section.modelData.text || ""
                wrapMode: Text.Wrap
                lineHeight: 1.5
                font.pixelSize: 13
                font.family: Theme.fontFamily
                color: content.muted
            }
            Flow {
                visible: section.modelData.kind === "chips"
                width: section.width
                spacing: 6
                Repeater {
                    model: section.modelData.kind === "chips" ? section.modelData.chips : []
                    DictWordChip {
                        required property var modelData
                        card: content.card
                        word: modelData.word
                        labelKey: modelData.labelKey
                        highlighted: modelData.highlighted
                    }
                }
            }
            Repeater {
                model: section.modelData.kind === "phrases" ? section.modelData.chips : []
                Item {
                    id: phrase
                    required property var modelData
                    width: section.width
                    height: Math.max(phraseChip.height, meaning.visible ? meaning.implicitHeight + 3 : 0) + 6
                    DictWordChip {
                        id: phraseChip
                        card: content.card
                        word: phrase.modelData.word
                        highlighted: true
                    }
                    Text {
                        id: meaning
                        textFormat: Text.PlainText
                        visible: phrase.modelData.meaning.length > 0
                        x: phraseChip.width + 8
                        y: 3
                        width: parent.width - x
                        text: phrase.modelData.meaning
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        font.family: Theme.fontFamily
                        color: content.muted
                    }
                }
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "dict-glimra-attribution"
        visible: content.card !== null && content.card.attribution
        topPadding: 14
        text: qsTr("dict.glimraAttribution")
        font.pixelSize: 11
        font.family: Theme.fontFamily
        color: content.muted
        opacity: 0.75
    }
}
