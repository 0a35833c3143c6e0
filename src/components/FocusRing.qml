import QtQuick
import Merlowave

// The keyboard focus mark of the app's own controls: an accent outline just outside its parent,
// drawn while `shown` (bind it to the control's visualFocus or activeFocus).
Rectangle {
    property bool shown: false
    property real ringRadius: 12
    anchors { fill: parent; margins: -3 }
    visible: shown
    radius: ringRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.tokens.accent
}
