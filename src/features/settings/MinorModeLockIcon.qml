import QtQuick
import QtQuick.Shapes
import Merlowave

// A padlock on a 24-unit grid, closed or with its shackle open; the UI fonts have no lock glyph.
Item {
    id: icon
    property bool open: false
    property real size: 22
    property color color: Theme.scheme.primary
    readonly property real unit: size / 24

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            scale: Qt.size(icon.unit, icon.unit)
            strokeWidth: Math.max(1, 1.9 * icon.unit)
            strokeColor: icon.color
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: "M6.5 10.5h11a1.5 1.5 0 0 1 1.5 1.5v7a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 19v-7a1.5 1.5 0 0 1 1.5-1.5zM12 14.3v2.4"
                    + (icon.open ? "M8 10.5V7a4 4 0 0 1 7.8-1.3" : "M8 10.5V7a4 4 0 0 1 8 0v3.5")
            }
        }
    }
}
