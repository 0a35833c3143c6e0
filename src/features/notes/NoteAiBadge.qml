import QtQuick
import QtQuick.Controls
import Merlowave

// The mark of notes that keep an AI explanation conversation.
Rectangle {
    objectName: "note-ai-badge"
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 4
    radius: 5
    color: Theme.alpha(Theme.tokens.accent, 0.14)
    Label {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: "AI"
        font.pixelSize: 10
        font.weight: Font.ExtraBold
        color: Theme.tokens.accent
    }
}
