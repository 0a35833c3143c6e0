pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// A card of settings rows (corner 16, section colour) with dividers between rows, indented 52.
Rectangle {
    id: group
    default property alias rows: column.data
    radius: 16
    color: Theme.tokens.surface
    implicitHeight: column.implicitHeight
    implicitWidth: column.implicitWidth
    Column {
        id: column
        width: group.width
    }
    Repeater {
        // One divider below every row but the last.
        model: Math.max(0, column.visibleChildren.length - 1)
        Rectangle {
            required property int index
            readonly property Item row: column.visibleChildren[index]
            objectName: "settings-group-divider"
            x: 52
            y: row ? row.y + row.height - 0.5 : 0
            width: group.width - 52
            height: 1
            color: Theme.tokens.separator
            opacity: 0.3
        }
    }
}
