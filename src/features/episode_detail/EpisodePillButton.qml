import QtQuick
import QtQuick.Controls
import Merlowave

// The filled accent pill of the page's calls to action.
AbstractButton {
    id: button
    implicitWidth: label.implicitWidth + 48
    implicitHeight: 42
    Accessible.role: Accessible.Button
    Accessible.name: text
    background: Rectangle {
        radius: height / 2
        color: Theme.tokens.accent
        opacity: button.pressed ? 0.85 : 1
    }
    contentItem: Label {
        id: label
        textFormat: Text.PlainText
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 15
        font.weight: Font.Bold
        color: "white"
    }
}
