import QtQuick
import QtQuick.Controls
import Merlowave

// One chip of the tab editor: the label in a rounded box, dimmed when pinned, with an
// optional badge (a cross to hide, a plus to restore) standing out over its top-right corner.
Item {
    id: chip
    property string label
    // "none", "add" or "remove".
    property string badge: "none"
    property bool pinned: false
    property bool lifted: false
    implicitHeight: 44

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 10
        color: Theme.tokens.surface
    }
    // The drop shadow of a lifted chip (the drag image): black 18 %, 4 down, soft.
    Rectangle {
        visible: chip.lifted
        z: -1
        anchors { fill: parent; topMargin: 4; bottomMargin: -4; leftMargin: -2; rightMargin: -2 }
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.18)
        opacity: 0.8
    }
    Label {
        id: text
        textFormat: Text.PlainText
        anchors { fill: parent; leftMargin: 6; rightMargin: 6 }
        text: chip.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        font.pixelSize: 14
        font.weight: 600
        color: chip.pinned ? Theme.alpha(Theme.secondaryText, 0.45) : Theme.scheme.onSurface
    }
    Rectangle {
        objectName: "discover-nav-chip-badge"
        visible: chip.badge !== "none"
        width: 17
        height: 17
        radius: 8.5
        x: chip.width - width + 5
        y: -5
        color: Theme.tokens.surface
        border.width: 1.5
        border.color: Theme.tokens.pageBackground
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: chip.badge === "add" ? "+" : "\u2715"
            font.pixelSize: chip.badge === "add" ? 13 : 9
            font.weight: 700
            color: Theme.secondaryText
        }
    }
}
