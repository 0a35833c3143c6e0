import QtQuick
import Merlowave

// The 14-wide divider between two panes. dragged(dx) reports the horizontal movement since the
// previous update; dragEnded() the end. The owner clamps and stores the width.
Item {
    id: handle
    signal dragged(real dx)
    signal dragEnded()
    implicitWidth: 14
    width: 14

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 0.5
        height: parent.height
        color: Theme.tokens.separator
        opacity: 0.5
    }
    Rectangle {
        anchors.centerIn: parent
        width: 3
        height: 44
        radius: 2
        color: Theme.alpha(Theme.secondaryText, 0.35)
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.SplitHCursor
        property real lastX: 0
        preventStealing: true
        onPressed: function(mouse) { lastX = mapToItem(null, mouse.x, 0).x }
        onPositionChanged: function(mouse) {
            const x = mapToItem(null, mouse.x, 0).x
            const dx = x - lastX
            lastX = x
            if (dx !== 0)
                handle.dragged(dx)
        }
        onReleased: handle.dragEnded()
        onCanceled: handle.dragEnded()
    }
}
