import QtQuick
import Merlowave

// A pill with a word (and a small label before it); a tap looks the word up in the card.
Rectangle {
    id: chip
    property DictionaryCardModel card: null
    property string word
    property string labelKey
    property bool highlighted: false
    objectName: "dict-chip"
    radius: height / 2
    implicitWidth: chipRow.implicitWidth + 20
    implicitHeight: chipRow.implicitHeight + 8
    color: highlighted ? Qt.rgba(Theme.tokens.accentSoft.r, Theme.tokens.accentSoft.g, Theme.tokens.accentSoft.b, 0.6)
                       : Qt.rgba(Theme.tokens.textPrimary.r, Theme.tokens.textPrimary.g, Theme.tokens.textPrimary.b, 0.05)
    Accessible.role: Accessible.Button
    Accessible.name: word
    Row {
        id: chipRow
        anchors.centerIn: parent
        spacing: 4
        Text {
            textFormat: Text.PlainText
            visible: chip.labelKey.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: chip.labelKey.length > 0 ? qsTr(chip.labelKey) : ""
            font.pixelSize: 11
            font.family: Theme.fontFamily
            color: Theme.tokens.textSecondary
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: chip.word
            font.pixelSize: 13
            font.weight: 700
            font.family: Theme.fontFamily
            color: chip.highlighted ? Theme.tokens.accent : Theme.tokens.textPrimary
        }
    }
    TapHandler {
        onTapped: if (chip.card) chip.card.lookupWord(chip.word)
    }
}
