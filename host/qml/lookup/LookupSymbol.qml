import QtQuick
import QtQuick.Shapes

// The card's symbols, drawn on a 24-unit grid: a stroked and a filled path per name. `size` is
// the symbol's point size; `weight` thickens the strokes.
Item {
    id: symbol
    property string name
    property real size: 15
    property int weight: Font.Normal
    property color color: "black"
    readonly property var paths: ({
        "chevron.left": { stroke: "M15 5L8 12l7 7" },
        "gearshape": { stroke: "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM19.4 13.5l1.6 1.2-2 3.4-1.9-.7a7 7 0 0 1-1.8 1l-.3 2h-4l-.3-2a7 7 0 0 1-1.8-1l-1.9.7-2-3.4 1.6-1.2a7 7 0 0 1 0-2.1L3 10.3l2-3.4 1.9.7a7 7 0 0 1 1.8-1l.3-2h4l.3 2a7 7 0 0 1 1.8 1l1.9-.7 2 3.4-1.6 1.2a7 7 0 0 1 0 2.1z" },
        "exclamationmark.circle": { stroke: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7.5v5.5M12 16.3v.2" },
        "arrow.down.circle": { stroke: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7.5v8M8.5 12.5L12 16l3.5-3.5" },
        "magnifyingglass": { stroke: "M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13zM15.5 15.5L20 20" },
        "speaker.wave.2.fill": { fill: "M3 9h3.8L12 4.6v14.8L6.8 15H3z", stroke: "M15.6 9.2a4 4 0 0 1 0 5.6M18.4 6.4a8 8 0 0 1 0 11.2" }
    })
    readonly property var drawing: paths[name] || ({})
    // A symbol of point size s spans about 1.1 s, as the platform symbols do.
    readonly property real unit: size / 16
    readonly property real strokeUnits: weight >= Font.Medium ? 2.1 : 1.8

    implicitWidth: Math.round(24 * unit)
    implicitHeight: Math.round(24 * unit)

    Shape {
        anchors.centerIn: parent
        width: 24 * symbol.unit
        height: 24 * symbol.unit
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            scale: Qt.size(symbol.unit, symbol.unit)
            strokeWidth: 0
            strokeColor: "transparent"
            fillColor: symbol.drawing.fill ? symbol.color : "transparent"
            PathSvg { path: symbol.drawing.fill || "M0 0" }
        }
        ShapePath {
            scale: Qt.size(symbol.unit, symbol.unit)
            strokeWidth: symbol.drawing.stroke ? symbol.strokeUnits * symbol.unit : 0
            strokeColor: symbol.drawing.stroke ? symbol.color : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: symbol.drawing.stroke || "M0 0" }
        }
    }
}
