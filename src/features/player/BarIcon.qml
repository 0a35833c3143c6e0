import QtQuick
import QtQuick.Controls
import Merlowave

// A control of the pane bar: a 38 x 44 target with a round highlight, the label as tooltip and
// the toggled state for assistive tools. `dimmed` greys it while it still takes taps.
AbstractButton {
    id: control
    property string glyph
    property real iconSize: 20
    property string label
    property bool active: false
    property bool dimmed: false
    property color tint: Theme.tokens.textPrimary
    default property alias extra: holder.data

    readonly property color shownColor: dimmed || !enabled ? Theme.alpha(Theme.tokens.textTertiary, 0.6)
                                       : active ? Theme.tokens.accent : tint

    implicitWidth: 38
    implicitHeight: 44
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: active
    ToolTip.visible: hovered && label !== ""
    ToolTip.text: label
    ToolTip.delay: 500

    background: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: Theme.tokens.accent
            opacity: !control.enabled ? 0 : control.pressed ? 0.14 : control.hovered ? 0.07 : 0
        }
    }
    contentItem: Item {
        id: holder
        PlayerIcon {
            visible: control.glyph !== ""
            anchors.centerIn: parent
            name: control.glyph
            size: control.iconSize
            color: control.shownColor
        }
    }
}
