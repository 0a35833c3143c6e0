import QtQuick
import QtQuick.Shapes
import Merlowave

// The app's line icons (player, catalog rows), drawn on a 24-unit grid: a stroked and a filled path per name.
Item {
    id: icon
    property string name
    property real size: 20
    property color color: Theme.tokens.textPrimary
    readonly property var paths: ({
        "play": { fill: "M8 5.2v13.6a.8.8 0 0 0 1.2.7l10.6-6.8a.8.8 0 0 0 0-1.4L9.2 4.5a.8.8 0 0 0-1.2.7z" },
        "pause": { fill: "M6.5 5h3.6v14H6.5zM13.9 5h3.6v14h-3.6z" },
        "repeat": { stroke: "M17 2.5l3 3-3 3M4 11.5v-1.5a4.5 4.5 0 0 1 4.5-4.5H20M7 21.5l-3-3 3-3M20 12.5V14a4.5 4.5 0 0 1-4.5 4.5H4" },
        "list": { stroke: "M9 6h11M9 12h11M9 18h11M4.5 6h.5M4.5 12h.5M4.5 18h.5" },
        "moon": { stroke: "M20.5 13.6A8.5 8.5 0 1 1 10.4 3.5a6.8 6.8 0 0 0 10.1 10.1z" },
        "moonFilled": { fill: "M20.5 13.6A8.5 8.5 0 1 1 10.4 3.5a6.8 6.8 0 0 0 10.1 10.1z" },
        "skipStart": { stroke: "M6 5v14", fill: "M18.5 5.6v12.8a.7.7 0 0 1-1.1.6L9 12.6a.7.7 0 0 1 0-1.2l8.4-6.4a.7.7 0 0 1 1.1.6z" },
        "skipEnd": { stroke: "M18 5v14", fill: "M5.5 5.6v12.8a.7.7 0 0 0 1.1.6L15 12.6a.7.7 0 0 0 0-1.2L6.6 5a.7.7 0 0 0-1.1.6z" },
        "captions": { stroke: "M4 5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zM6.5 15h4M13 15h4.5M6.5 11.5h2M11 11.5h6.5" },
        "chevronLeft": { stroke: "M15 5.5L8.5 12l6.5 6.5" },
        "chevronRight": { stroke: "M9 5.5l6.5 6.5L9 18.5" },
        "chevronUp": { stroke: "M5.5 15L12 8.5l6.5 6.5" },
        "chevronDown": { stroke: "M5.5 9l6.5 6.5L18.5 9" },
        "speakerMuted": { fill: "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z", stroke: "M16 9.5l5 5M21 9.5l-5 5" },
        "speakerLow": { fill: "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z", stroke: "M15.8 9.2a4 4 0 0 1 0 5.6" },
        "speakerHigh": { fill: "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z", stroke: "M15.8 9.2a4 4 0 0 1 0 5.6M18.6 6.4a8 8 0 0 1 0 11.2" },
        "arrowBack": { stroke: "M12 4A8 8 0 1 1 4 12M14.6 1.6L12 4l2.6 2.6" },
        "arrowForward": { stroke: "M12 4a8 8 0 1 0 8 8M9.4 1.6L12 4 9.4 6.6" },
        "fullscreen": { stroke: "M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" },
        "exitFullscreen": { stroke: "M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5" },
        "download": { stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM12 7.5v8.5M8.5 12.8L12 16.3l3.5-3.5" },
        "disc": { fill: "M12 2.2a9.8 9.8 0 1 1 0 19.6a9.8 9.8 0 1 1 0-19.6z" },
        "arrowDown": { stroke: "M12 6v12M7 13l5 5 5-5" },
        "arrowUp": { stroke: "M12 18V6M7 11l5-5 5 5" },
        "trash": { stroke: "M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 12.5h9l1-12.5M10 10.5v6M14 10.5v6" },
        "dragHandle": { stroke: "M5 9h14M5 15h14" },
        "check": { stroke: "M5 12.5l4.5 4.5L19 7.5" },
        "musicList": { stroke: "M3.5 6h10M3.5 11h10M3.5 16h6M18 16.5V4.5l3 1.2", fill: "M18 16.5a2.5 2.5 0 1 1-5 0a2.5 2.5 0 1 1 5 0z" },
        "speedometer": { stroke: "M3.5 17.5a8.5 8.5 0 1 1 17 0M12 17.5l4.2-5.8M7 17.5h0M17 17.5h0" },
        "antenna": { stroke: "M12 12v9M8.5 21h7M8.2 7.8a5.4 5.4 0 0 0 0 7.4M15.8 7.8a5.4 5.4 0 0 1 0 7.4M5.2 4.8a9.6 9.6 0 0 0 0 13.4M18.8 4.8a9.6 9.6 0 0 1 0 13.4", fill: "M13.5 11.5a1.5 1.5 0 1 1-3 0a1.5 1.5 0 1 1 3 0z" },
        "archive": { stroke: "M3.5 4.5h17v4.5h-17zM5 9v10.5h14V9M10 13h4" },
        "close": { stroke: "M6 6l12 12M18 6L6 18" },
        "captionsFilled": { fill: "M4 5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zM6 14h5v2H6zM12.5 14H18v2h-5.5zM6 10.5h3v2H6zM10.5 10.5H18v2h-7.5z" },
        "clock": { stroke: "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18zM12 7v5l3.5 2" },
        "sync": { stroke: "M19.5 9A8 8 0 0 0 5 7.5M4.5 15A8 8 0 0 0 19 16.5M5 3.5v4h4M19 20.5v-4h-4" },
        "heart": { stroke: "M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.4 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z" },
        "playNext": { stroke: "M4 6h11M4 11h11M4 16h6M17 13v7M13.5 16.5h7" },
        "plus": { stroke: "M12 5v14M5 12h14" },
        "more": { fill: "M5 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 1 0 0-3zM12 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 1 0 0-3zM19 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 1 0 0-3z" },
        "wifiOff": { stroke: "M2.5 8.5a14 14 0 0 1 19 0M5.5 12a9.5 9.5 0 0 1 13 0M8.5 15.5a5 5 0 0 1 7 0M12 19.5h.01M3 3l18 18" },
        "feedback": { stroke: "M4 5h16v11H9l-5 4zM12 8v3.5M12 13.5h.01" }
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
            strokeWidth: icon.spec.stroke ? Math.max(1, 2 * icon.unit) : 0
            strokeColor: icon.spec.stroke ? icon.color : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.spec.stroke || "M0 0" }
        }
    }
}
