import QtQuick
import QtQuick.Shapes
import Merlowave

// The dictionary card's line icons on a 24-unit grid: a stroked and a filled path per name.
Item {
    id: icon
    property string name
    property real size: 20
    property color color: Theme.tokens.textPrimary
    readonly property var paths: ({
        "speaker": { fill: "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z", stroke: "M15.8 9.2a4 4 0 0 1 0 5.6M18.6 6.4a8 8 0 0 1 0 11.2" },
        "back": { stroke: "M15 5.5L8.5 12l6.5 6.5" },
        "plus": { stroke: "M12 5v14M5 12h14" },
        "check": { stroke: "M5 12.5l4.5 4.5L19 7.5" },
        "sparkles": { fill: "M10 3l1.6 4.9L16.5 9.5l-4.9 1.6L10 16l-1.6-4.9L3.5 9.5l4.9-1.6zM17.5 13l.9 2.6 2.6.9-2.6.9-.9 2.6-.9-2.6-2.6-.9 2.6-.9z" },
        "gear": { stroke: "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM19.4 13.5l1.6 1.2-2 3.4-1.9-.7a7 7 0 0 1-1.8 1l-.3 2h-4l-.3-2a7 7 0 0 1-1.8-1l-1.9.7-2-3.4 1.6-1.2a7 7 0 0 1 0-2.1L3 10.3l2-3.4 1.9.7a7 7 0 0 1 1.8-1l.3-2h4l.3 2a7 7 0 0 1 1.8 1l1.9-.7 2 3.4-1.6 1.2a7 7 0 0 1 0 2.1z" },
        "downloadCircle": { stroke: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7.5v8M8.5 12.5L12 16l3.5-3.5" },
        "magnifier": { stroke: "M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13zM15.5 15.5L20 20" },
        "alertCircle": { stroke: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7.5v5.5M12 16.3v.2" },
        "globe": { stroke: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z" },
        "refresh": { stroke: "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4" },
        "close": { stroke: "M6.5 6.5l11 11M17.5 6.5l-11 11" },
        "download": { stroke: "M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14" }
    })
    readonly property var spec: paths[name] || ({})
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
            strokeWidth: 0
            strokeColor: "transparent"
            fillColor: icon.spec.fill ? icon.color : "transparent"
            PathSvg { path: icon.spec.fill || "M0 0" }
        }
        ShapePath {
            scale: Qt.size(icon.unit, icon.unit)
            strokeWidth: icon.spec.stroke ? Math.max(1, 1.8 * icon.unit) : 0
            strokeColor: icon.spec.stroke ? icon.color : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.spec.stroke || "M0 0" }
        }
    }
}
