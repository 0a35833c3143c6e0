import QtQuick
import QtQuick.Controls
import Merlowave

// The app's on/off switch: the track in the palette's accent when on, its separator colour
// when off, a white knob; greyed when disabled. Use it for every switch (the style's own is blue).
// Tab reaches it; Space toggles it.
Switch {
    id: control
    focusPolicy: Qt.TabFocus
    implicitWidth: leftPadding + indicator.width + rightPadding
    implicitHeight: Math.max(28, indicator.height + topPadding + bottomPadding)
    padding: 2
    indicator: Rectangle {
        x: control.leftPadding
        y: (control.height - height) / 2
        width: 40
        height: 24
        radius: 12
        opacity: control.enabled ? 1 : 0.45
        color: control.checked ? Theme.tokens.accent : Theme.tokens.separator
        Behavior on color { ColorAnimation { duration: 150 } }
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 20
            height: 20
            radius: 10
            color: "white"
            border.width: control.checked ? 0 : 1
            border.color: Theme.alpha(Theme.tokens.textTertiary, 0.35)
            Behavior on x { NumberAnimation { duration: 150 } }
        }
        FocusRing { shown: control.visualFocus; ringRadius: 12 }
    }
    contentItem: Item {}
}
