pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// The phonetics under the card's title: one wrapping line for a plain ECDICT entry (text,
// speaker, tags, Collins stars, Oxford), else a line per phonetic with the speaker buttons
// on the first one. The lines come from the card model and follow the accent setting.
Column {
    id: phonetics
    property DictionaryCardModel card: null
    readonly property color muted: Theme.tokens.textSecondary
    spacing: 2

    Flow {
        objectName: "dict-phonetic-plain"
        visible: phonetics.card !== null && phonetics.card.plainPhonetic
        width: phonetics.width
        spacing: 6
        Text {
            textFormat: Text.PlainText
            visible: text.length > 0
            height: 30
            verticalAlignment: Text.AlignVCenter
            text: phonetics.card ? phonetics.card.plainPhoneticText : ""
            font.pixelSize: 15
            font.family: Theme.fontFamily
            color: phonetics.muted
        }
        DictSpeakButton {
            objectName: "dict-speak"
            label: qsTr("dict.speakExample")
            onTapped: phonetics.card.speak("")
        }
        Repeater {
            model: phonetics.card ? phonetics.card.plainLabels : []
            Row {
                id: labelItem
                required property string modelData
                height: 30
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "|"
                    font.pixelSize: 15
                    color: phonetics.muted
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: labelItem.modelData.startsWith("dict.") ? qsTr(labelItem.modelData) : labelItem.modelData
                    font.pixelSize: 11
                    font.bold: true
                    font.family: Theme.fontFamily
                    color: phonetics.muted
                }
            }
        }
    }

    Repeater {
        model: phonetics.card && !phonetics.card.plainPhonetic ? phonetics.card.phoneticLines : []
        Flow {
            id: line
            required property var modelData
            readonly property var parts: modelData.parts
            objectName: "dict-phonetic-line"
            width: phonetics.width
            spacing: 6
            bottomPadding: 2
            Text {
                textFormat: Text.PlainText
                visible: line.modelData.label.length > 0
                height: 30
                verticalAlignment: Text.AlignVCenter
                text: line.modelData.label
                font.pixelSize: 11
                font.bold: true
                font.family: Theme.fontFamily
                color: phonetics.muted
            }
            Repeater {
                model: line.parts
                Row {
                    id: part
                    required property var modelData
                    height: 30
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr(part.modelData.labelKey)
                        font.pixelSize: 11
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: phonetics.muted
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: part.modelData.text
                        font.pixelSize: 15
                        font.family: Theme.fontFamily
                        color: phonetics.muted
                    }
                    // Two parts: one speaker per accent; one part: the setting decides.
                    DictSpeakButton {
                        visible: line.modelData.speakers
                        objectName: line.parts.length > 1 ? "dict-speak-" + part.modelData.accent : "dict-speak"
                        tint: line.parts.length > 1 && part.modelData.accent === "british"
                              ? Theme.tokens.britishSpeaker : Theme.tokens.accent
                        onTapped: phonetics.card.speak(line.parts.length > 1 ? part.modelData.accent : "")
                    }
                }
            }
            Row {
                visible: line.modelData.cefr.length > 0
                height: 30
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "|"
                    font.pixelSize: 15
                    color: phonetics.muted
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.modelData.cefr
                    font.pixelSize: 11
                    font.bold: true
                    font.family: Theme.fontFamily
                    color: phonetics.muted
                }
            }
        }
    }
}
