import QtQuick

// A small indeterminate progress indicator: twelve spokes turning in the text colour.
Item {
    id: spinner
    property color color: "black"
    property real size: 18
    implicitWidth: size
    implicitHeight: size

    Item {
        id: wheel
        anchors.fill: parent
        Repeater {
            model: 12
            Rectangle {
                required property int index
                x: (spinner.size - width) / 2
                y: 0
                width: Math.max(1.5, spinner.size * 0.09)
                height: spinner.size * 0.28
                radius: width / 2
                color: spinner.color
                opacity: 0.15 + 0.85 * (index / 11)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: spinner.size / 2
                    angle: index * 30
                }
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}
