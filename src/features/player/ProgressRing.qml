import QtQuick
import QtQuick.Shapes
import Merlowave

// A circular progress ring from the top, clockwise, with round ends, over an 18 % track.
Item {
    id: ring
    property real value: 0
    property real stroke: 2.5
    property color color: Theme.tokens.accent
    readonly property real clamped: Math.max(0, Math.min(1, value))
    readonly property real radius: Math.max(0, Math.min(width, height) / 2 - stroke / 2)

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeWidth: ring.stroke
            strokeColor: Theme.alpha(ring.color, 0.18)
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeWidth: ring.clamped > 0 ? ring.stroke : 0
            strokeColor: ring.clamped > 0 ? ring.color : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: -90; sweepAngle: 360 * ring.clamped
            }
        }
    }
}
