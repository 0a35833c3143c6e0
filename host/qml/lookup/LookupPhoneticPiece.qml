import QtQuick
import QtQuick.Layouts

// One item of a pronunciation line: a label, a phonetic, a tag or its "|", or a speak button.
// Texts give way (cut with an ellipsis) when the line is too long; buttons keep their size.
Item {
    id: piece
    required property var modelData
    required property var appearance
    required property QtObject panelModel
    required property string speakHelp

    readonly property string kind: modelData.kind
    readonly property bool isButton: kind === "accent" || kind === "general"
    readonly property string text: modelData.text || ""
    readonly property bool truncated: label.truncated
    readonly property color symbolColor: button.symbolColor

    objectName: kind === "accent" ? "speak-" + modelData.accent
              : kind === "general" ? "speak-general"
              : kind === "phonetic" ? "phonetic-text"
              : kind === "tag" ? "tag" : ""
    // Whole points: the layout rounds widths down, which would cut a text a fraction too wide.
    implicitWidth: isButton ? button.implicitWidth : Math.ceil(label.implicitWidth)
    implicitHeight: isButton ? button.implicitHeight : label.implicitHeight
    Layout.fillWidth: !isButton
    Layout.maximumWidth: implicitWidth
    Layout.minimumWidth: isButton ? implicitWidth : 0

    Text {
        id: label
        textFormat: Text.PlainText
        visible: !piece.isButton
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        elide: Text.ElideRight
        maximumLineCount: 1
        text: piece.kind === "bar" ? "|" : piece.text
        font.pixelSize: piece.kind === "phonetic" || piece.kind === "bar" ? 14 : 11
        font.weight: piece.kind === "small" || piece.kind === "tag" ? Font.Bold : Font.Normal
        color: piece.appearance.secondaryText
    }
    LookupSpeakButton {
        id: button
        visible: piece.isButton
        appearance: piece.appearance
        help: piece.speakHelp
        tint: piece.modelData.accent === "british" ? piece.appearance.britishSpeaker : null
        onClicked: piece.panelModel.send("speak", piece.kind === "accent" ? { "accent": piece.modelData.accent } : {})
    }
}
