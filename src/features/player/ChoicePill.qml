import QtQuick
import QtQuick.Controls
import Merlowave

// A one-line choice of the subtitle settings: filled when selected, outlined otherwise, greyed
// and inert when disabled.
AbstractButton {
    id: pill
    property string label
    property bool selected: false

    implicitWidth: labelText.implicitWidth + 24
    implicitHeight: labelText.implicitHeight + 20
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    checkable: false
    checked: selected
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected

    background: Rectangle {
        radius: height / 2
        color: pill.enabled && pill.selected ? Theme.scheme.primary : "transparent"
        border.width: pill.enabled && pill.selected ? 0 : 1
        border.color: pill.enabled ? Theme.tokens.separator : Theme.alpha(Theme.tokens.textTertiary, 0.2)
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    contentItem: Text {
        id: labelText
        textFormat: Text.PlainText
        text: pill.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        color: !pill.enabled ? Theme.tokens.textTertiary
             : pill.selected ? Theme.scheme.onPrimary : Theme.tokens.textPrimary
        font.pixelSize: 13
        font.weight: Font.Bold
        font.family: Theme.fontFamily
        Behavior on color { ColorAnimation { duration: 200 } }
    }
}
