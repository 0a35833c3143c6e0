import QtQuick
import QtQuick.Controls
import Merlowave

// Proposes a replacement for part of a subtitle line: what to find, what to put, and how far
// it reaches. The body of an adaptive sheet (`dialog.done()` closes it).
Item {
    id: sheet
    objectName: "subtitle-correction-sheet"
    property var dialog: null
    property SubtitleController controller
    property int sentenceIndex: -1
    property bool isOrigin: true
    property string initialText
    readonly property SubtitleCorrectionSheetController sheetState: state

    width: parent ? parent.width : 400
    height: column.height + 40

    SubtitleCorrectionSheetController {
        id: state
        controller: sheet.controller
        sentenceIndex: sheet.sentenceIndex
        isOrigin: sheet.isOrigin
        initialText: sheet.initialText
        onSubmitted: {
            Notices.show(sheet, qsTr("subtitleCorrection.submitted"));
            if (sheet.dialog)
                sheet.dialog.done(true);
        }
        onFailed: key => Notices.show(sheet, qsTr(key))
    }

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 12
        Text {
            textFormat: Text.PlainText
            text: qsTr("subtitleCorrection.title")
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            text: state.lineText
            font.family: Theme.fontFamily
            font.pixelSize: 14
            color: Theme.tokens.textSecondary
        }
        AppTextField {
            objectName: "subtitle-correction-from"
            width: parent.width
            placeholderText: qsTr("subtitleCorrection.from")
            text: state.from
            onTextEdited: state.from = text
        }
        AppTextField {
            objectName: "subtitle-correction-to"
            width: parent.width
            placeholderText: qsTr("subtitleCorrection.to")
            text: state.to
            onTextEdited: state.to = text
        }
        Text {
            textFormat: Text.PlainText
            text: qsTr("subtitleCorrection.scope")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
        AppSegmentedControl {
            objectName: "subtitle-correction-scope"
            width: parent.width
            expand: true
            segments: [
                { value: 0, label: qsTr("subtitleCorrection.scope.sentence"), key: "subtitle-correction-scope-sentence" },
                { value: 1, label: qsTr("subtitleCorrection.scope.episode"), key: "subtitle-correction-scope-episode" },
                { value: 2, label: qsTr("subtitleCorrection.scope.show"), key: "subtitle-correction-scope-show" }
            ]
            value: state.scope
            onChanged: value => state.scope = value
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("subtitleCorrection.hint")
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.tokens.textTertiary
        }
        AppButton {
            objectName: "subtitle-correction-submit"
            width: parent.width
            height: 48
            enabled: state.canSubmit
            onClicked: state.submit()
            contentItem: Item {
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: state.submitting
                    running: visible
                    width: 18
                    height: 18
                    palette.dark: "white"
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !state.submitting
                    text: qsTr("subtitleCorrection.submit")
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: "white"
                }
            }
            background: Rectangle {
                radius: 24
                color: Theme.tokens.accent
                opacity: parent.enabled ? 1 : 0.4
            }
        }
    }
}
