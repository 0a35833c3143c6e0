import QtQuick
import QtQuick.Controls.Basic

// A symbol in a 30 x 30 square that is clickable as a whole; `help` is its hover text and its
// accessible name.
AbstractButton {
    id: button
    property string systemName
    property string help
    property color color: "black"

    implicitWidth: 30
    implicitHeight: 30
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: 7
        color: button.color
        opacity: button.pressed ? 0.12 : button.hovered ? 0.06 : 0
    }
    contentItem: Item {
        LookupSymbol {
            anchors.centerIn: parent
            name: button.systemName
            size: 15
            weight: Font.Medium
            color: button.color
        }
    }
}
