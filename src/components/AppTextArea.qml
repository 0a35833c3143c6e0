import QtQuick
import QtQuick.Controls
import Merlowave

// The app's multi-line field, in place of the style's: the theme's text and placeholder colours
// on the surface, a hairline that turns the accent while the field has the focus.
TextArea {
    id: control
    textFormat: TextEdit.PlainText
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: 15
    color: Theme.tokens.textPrimary
    placeholderTextColor: Theme.secondaryText
    selectionColor: Theme.alpha(Theme.tokens.accent, 0.35)
    selectedTextColor: Theme.tokens.textPrimary
    background: Rectangle {
        radius: 12
        color: Theme.tokens.surface
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.tokens.accent : Theme.tokens.separator
        opacity: control.enabled ? 1 : 0.6
    }
}
