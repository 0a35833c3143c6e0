pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The subtitle settings panel: text mode, text size, highlight and translation language, each
// a row of equal pills following its setting. Every tap goes straight to the owning service.
Flickable {
    id: sheet
    property var dialog: null
    readonly property SubtitleSettingsSheetController controller: PlayerScreens.createSubtitleSettingsSheet(sheet)

    objectName: "subtitle-settings-sheet"
    width: parent ? parent.width : 380
    implicitHeight: column.implicitHeight
    height: Math.min(implicitHeight, 560)
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    component RowLabel: Text {
        textFormat: Text.PlainText
        leftPadding: 4
        bottomPadding: 8
        color: Theme.tokens.textSecondary
        font.pixelSize: 12
        font.weight: Font.Bold
        font.family: Theme.fontFamily
    }
    component PillRow: Row {
        id: pillRow
        property int count: 1
        readonly property real pillWidth: (width - spacing * (count - 1)) / count
        // Pills whose labels differ much in length (the text modes): each gets its label's
        // width and an equal share of the rest, so a long one is not cut where a short one
        // has room to spare.
        readonly property real labelsWidth: {
            let sum = 0
            for (let i = 0; i < children.length; ++i) {
                if (children[i] instanceof AbstractButton)
                    sum += children[i].implicitWidth
            }
            return sum
        }
        function fittedWidth(own) {
            return own + (width - spacing * (count - 1) - labelsWidth) / count
        }
        spacing: 8
    }

    Column {
        id: column
        x: 20
        width: sheet.width - 40
        topPadding: 16
        bottomPadding: 16
        spacing: 14

        Text {
            textFormat: Text.PlainText
            text: qsTr("player.subtitleSettings")
            bottomPadding: -2
            color: Theme.tokens.textPrimary
            font.pixelSize: 17
            font.weight: Font.ExtraBold
            font.family: Theme.fontFamily
        }
        Column {
            width: column.width
            RowLabel { text: qsTr("subtitle.textMode") }
            PillRow {
                id: modeRow
                width: column.width
                count: sheet.controller.modeNames.length
                Repeater {
                    model: sheet.controller.modeNames
                    delegate: ChoicePill {
                        required property string modelData
                        required property int index
                        objectName: "subtitle-mode-" + modelData
                        width: modeRow.fittedWidth(implicitWidth)
                        label: qsTr("subtitle.mode." + modelData)
                        selected: sheet.controller.mode === index
                        onClicked: sheet.controller.chooseMode(index)
                    }
                }
            }
        }
        Column {
            width: column.width
            RowLabel { text: qsTr("subtitle.textSize") }
            PillRow {
                id: sizeRow
                width: column.width
                count: sheet.controller.sizeNames.length
                Repeater {
                    model: sheet.controller.sizeNames
                    delegate: ChoicePill {
                        required property string modelData
                        required property int index
                        objectName: "subtitle-text-size-" + modelData
                        width: sizeRow.pillWidth
                        label: qsTr("subtitle.textSize." + modelData)
                        selected: sheet.controller.textSize === index
                        onClicked: sheet.controller.chooseTextSize(index)
                    }
                }
            }
        }
        Column {
            width: column.width
            RowLabel { text: qsTr("subtitle.highlightMode") }
            PillRow {
                id: highlightRow
                width: column.width
                count: 2
                ChoicePill {
                    objectName: "subtitle-highlight-word"
                    width: highlightRow.pillWidth
                    label: qsTr("player.highlightWord")
                    enabled: sheet.controller.highlightEnabled
                    selected: sheet.controller.wordSelected
                    onClicked: sheet.controller.chooseWordLevel(true)
                }
                ChoicePill {
                    objectName: "subtitle-highlight-sentence"
                    width: highlightRow.pillWidth
                    label: qsTr("player.highlightSentence")
                    enabled: sheet.controller.highlightEnabled
                    selected: sheet.controller.sentenceSelected
                    onClicked: sheet.controller.chooseWordLevel(false)
                }
            }
        }
        Column {
            visible: sheet.controller.showLanguageRow
            width: column.width
            RowLabel { text: qsTr("subtitle.nativeLang") }
            PillRow {
                id: languageRow
                width: column.width
                count: 2
                ChoicePill {
                    objectName: "subtitle-native-zh"
                    width: languageRow.pillWidth
                    label: qsTr("language.zh")
                    selected: sheet.controller.nativeLang === "zh-Hans"
                    onClicked: sheet.controller.chooseNativeLang("zh-Hans")
                }
                ChoicePill {
                    objectName: "subtitle-native-ja"
                    width: languageRow.pillWidth
                    label: qsTr("language.ja")
                    selected: sheet.controller.nativeLang === "ja"
                    onClicked: sheet.controller.chooseNativeLang("ja")
                }
            }
        }
    }
}
