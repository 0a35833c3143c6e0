import QtQuick
import QtQuick.Shapes
import Merlowave

// The line icons of the subtitle views, drawn on a 24-unit grid.
Item {
    id: icon
    property string name
    property real size: 16
    property color color: Theme.tokens.textPrimary
    readonly property var paths: ({
        "repeat": { stroke: "M17 2.5l3 3-3 3M4 11.5v-1.5a4.5 4.5 0 0 1 4.5-4.5H20M7 21.5l-3-3 3-3M20 12.5V14a4.5 4.5 0 0 1-4.5 4.5H4" },
        "copy": { stroke: "M9 9h10.5a1.5 1.5 0 0 1 1.5 1.5V20a1.5 1.5 0 0 1-1.5 1.5H10.5A1.5 1.5 0 0 1 9 20zM15 9V4.5A1.5 1.5 0 0 0 13.5 3H4.5A1.5 1.5 0 0 0 3 4.5v9A1.5 1.5 0 0 0 4.5 15H9" },
        "sparkles": { stroke: "M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8-5.2L3 10l5.2-1.8zM18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9z" },
        "bookmark": { stroke: "M6.5 3.5h11v17l-5.5-4-5.5 4z" },
        "bookmarkFilled": { fill: "M6.5 3.5h11v17l-5.5-4-5.5 4z" },
        "refresh": { stroke: "M20 11a8 8 0 1 0-2.3 5.7M20 4.5V11h-6.5" },
        "info": { stroke: "M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18zM12 11v5.5M12 7.6v.4" },
        "captions": { stroke: "M4 5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zM6.5 15h4M13 15h4.5M6.5 11.5h2M11 11.5h6.5" },
        "captionsBubble": { fill: "M4 3.5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-7l-5 4v-4H4a2 2 0 0 1-2-2v-10a2 2 0 0 1 2-2z" },
        "captionsBubbleOutline": { stroke: "M4 3.5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-7l-5 4v-4H4a2 2 0 0 1-2-2v-10a2 2 0 0 1 2-2zM6.5 12.5h4M13 12.5h4.5M6.5 9h2M11 9h6.5" }
    })
    readonly property var spec: paths[name] || ({})
    readonly property real unit: size / 24

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Shape {
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            scale: Qt.size(icon.unit, icon.unit)
            strokeWidth: 0
            strokeColor: "transparent"
            fillColor: icon.spec.fill ? icon.color : "transparent"
            PathSvg { path: icon.spec.fill || "M0 0" }
        }
        ShapePath {
            scale: Qt.size(icon.unit, icon.unit)
            strokeWidth: icon.spec.stroke ? Math.max(1, 2 * icon.unit) : 0
            strokeColor: icon.spec.stroke ? icon.color : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.spec.stroke || "M0 0" }
        }
    }
}
