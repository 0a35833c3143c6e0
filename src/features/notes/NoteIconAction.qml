import QtQuick
import QtQuick.Controls
import Merlowave

// A 16-pixel icon in a 44 x 44 touch target with its label as tooltip.
AbstractButton {
    id: action
    property string iconName
    property string label
    property color iconColor: Theme.tokens.textSecondary
    width: 44
    height: 44
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: label
    ToolTip.visible: hovered
    ToolTip.text: label
    ToolTip.delay: 600
    contentItem: Item {
        PlayerIcon {
            anchors.centerIn: parent
            name: action.iconName
            size: 16
            color: action.iconColor
        }
    }
    background: Rectangle {
        anchors.centerIn: parent
        width: 36
        height: 36
        radius: 18
        color: action.pressed ? Theme.alpha(Theme.tokens.textPrimary, 0.10)
             : action.hovered ? Theme.alpha(Theme.tokens.textPrimary, 0.06) : "transparent"
    }
}
