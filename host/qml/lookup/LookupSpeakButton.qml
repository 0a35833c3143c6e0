import QtQuick
import QtQuick.Controls.Basic

// A speaker in a 28 x 28 circle, clickable as a whole; the accent colour unless tinted.
AbstractButton {
    id: button
    required property var appearance
    property string help
    property var tint: null

    readonly property color symbolColor: tint !== null && tint !== undefined ? tint : appearance.accent

    implicitWidth: 28
    implicitHeight: 28
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: 14
        color: button.symbolColor
        opacity: button.pressed ? 0.16 : button.hovered ? 0.08 : 0
    }
    contentItem: Item {
        LookupSymbol {
            anchors.centerIn: parent
            name: "speaker.wave.2.fill"
            size: 12
            color: button.symbolColor
        }
    }
}
