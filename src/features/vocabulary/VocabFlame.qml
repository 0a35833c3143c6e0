import QtQuick
import QtQuick.Shapes
import Merlowave

// The streak chip's flame, on a 24-unit grid.
Item {
    id: icon
    property real size: 12
    property color color: "white"
    implicitWidth: size
    implicitHeight: size
    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            scale: Qt.size(icon.size / 24, icon.size / 24)
            strokeWidth: 0
            strokeColor: "transparent"
            fillColor: icon.color
            PathSvg { path: "M12.5 2c.6 3.4 4.8 5.7 5.5 10.2.6 4.3-2.4 8.8-6.4 8.8-3.7 0-6.6-3-6.1-7 .3-2.6 1.7-4.1 2.8-5.3.1 1.9.9 3.1 2 3.6C10.3 8.8 11.2 5.2 12.5 2z" }
        }
    }
}
