import QtQuick
import QtQuick.Controls
import Merlowave

// An icon button of the mini player: at least 36 x 44, labelled for accessibility.
AbstractButton {
    id: button
    property string glyph
    property real glyphSize: 20
    property color glyphColor: Theme.tokens.textPrimary
    property string label

    implicitWidth: Math.max(36, glyphSize + 12)
    implicitHeight: 44
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.delay: 600
    ToolTip.text: label
    background: Rectangle {
        radius: height / 2
        color: Theme.tokens.accent
        opacity: button.pressed ? 0.14 : button.hovered ? 0.07 : 0
    }
    contentItem: Item {
        PlayerIcon {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: button.glyph === "play" ? button.glyphSize * 0.06 : 0
            name: button.glyph
            size: button.glyphSize
            color: button.glyphColor
        }
    }
}
