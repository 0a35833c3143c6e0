pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// The speed ruler: track, played part, sixteen ticks (one per 0.1x), halo and thumb. Pointer
// and arrow keys go to the controller; the thumb follows the drag exactly and settles with a
// short ease-out otherwise.
Item {
    id: ruler
    required property SpeedSheetController controller
    property string title

    objectName: "speed-ruler"
    // Its arrows step the speed, also when the player keys would take them.
    readonly property bool ownsPlayerKeys: true
    implicitHeight: 44
    activeFocusOnTab: true
    onActiveFocusChanged: controller.focused = activeFocus

    Accessible.role: Accessible.Slider
    Accessible.name: title
    Accessible.description: controller.speedText

    property real shownValue: controller.rulerValue
    Behavior on shownValue {
        enabled: !ruler.controller.dragging
        NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
    }
    readonly property real valueX: PlayerFormat.rulerX(shownValue, width)
    readonly property real midY: height / 2

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Right || event.key === Qt.Key_Up) {
            ruler.controller.step(1)
            event.accepted = true
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Down) {
            ruler.controller.step(-1)
            event.accepted = true
        }
    }

    Rectangle {
        x: 16 - 1.5
        width: ruler.width - 32 + 3
        y: ruler.midY - 1.5
        height: 3
        radius: 1.5
        color: Theme.tokens.separator
    }
    Rectangle {
        x: 16 - 1.5
        width: ruler.valueX - 16 + 3
        y: ruler.midY - 1.5
        height: 3
        radius: 1.5
        color: Theme.tokens.accent
    }
    Repeater {
        model: 16
        delegate: Rectangle {
            required property int index
            readonly property bool major: index % 5 === 0
            readonly property real tickX: PlayerFormat.rulerTickX(index, ruler.width)
            readonly property bool played: tickX <= ruler.valueX + 0.01
            x: tickX - width / 2
            y: ruler.midY - height / 2
            width: major ? 2 : 1.5
            height: major ? 16 : 8
            radius: 1
            color: Theme.tokens.textSecondary
            opacity: played ? (major ? 0.9 : 0.6) : (major ? 0.6 : 0.35)
        }
    }
    Rectangle {
        visible: ruler.controller.highlighted
        x: ruler.valueX - 16
        y: ruler.midY - 16
        width: 32
        height: 32
        radius: 16
        color: Theme.alpha(Theme.tokens.accent, 0.14)
    }
    Rectangle {
        objectName: "speed-ruler-thumb"
        x: ruler.valueX - 8
        y: ruler.midY - 8
        width: 16
        height: 16
        radius: 8
        color: Theme.tokens.accent
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        preventStealing: true
        property real pressX: 0
        property bool dragging: false
        onPressed: (mouse) => {
            pressX = mouse.x
            dragging = false
            ruler.forceActiveFocus()
        }
        onPositionChanged: (mouse) => {
            if (!dragging && Math.abs(mouse.x - pressX) < 2)
                return
            dragging = true
            ruler.controller.dragTo(mouse.x, ruler.width)
        }
        onReleased: (mouse) => {
            if (dragging)
                ruler.controller.endDrag()
            else
                ruler.controller.tapAt(mouse.x, ruler.width)
            dragging = false
        }
        onCanceled: {
            if (dragging)
                ruler.controller.endDrag()
            dragging = false
        }
    }
}
