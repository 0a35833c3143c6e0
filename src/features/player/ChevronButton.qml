import QtQuick
import QtQuick.Controls
import Merlowave

// A chevron step button of the speed and sleep sheets, in the accent colour, with a tooltip.
AbstractButton {
    id: chevron
    property bool forward: true
    property string label

    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: label
    ToolTip.visible: hovered && label !== ""
    ToolTip.text: label
    ToolTip.delay: 500

    background: Rectangle {
        radius: 22
        color: Theme.tokens.accent
        opacity: !chevron.enabled ? 0 : chevron.pressed ? 0.14 : chevron.hovered ? 0.07 : 0
    }
    contentItem: Item {
        PlayerIcon {
            anchors.centerIn: parent
            name: chevron.forward ? "chevronRight" : "chevronLeft"
            size: 22
            color: chevron.enabled ? Theme.tokens.accent : Theme.alpha(Theme.tokens.textTertiary, 0.6)
        }
    }
}
