pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// A pill switch between values. segments: [{value, label, key}]. It never changes its own
// selection: `changed(value)` reports a tap on another segment and the caller sets `value`.
Item {
    id: control
    property var segments: []
    property var value
    property bool expand: false
    property color backgroundColor: Theme.tokens.surface
    // Unbounded when the control is given no width of its own.
    property real availableWidth: parent ? parent.width : -1
    signal changed(var value)

    readonly property int selectedIndex: {
        for (let i = 0; i < segments.length; ++i)
            if (segments[i].value === value)
                return i
        return -1
    }
    readonly property real widest: {
        let w = 0
        for (let i = 0; i < segments.length; ++i)
            w = Math.max(w, metrics.advanceWidth(segments[i].label))
        return w
    }
    readonly property real naturalSegmentWidth: LayoutRules.segmentWidth(segments.length, widest,
        availableWidth >= 0 ? availableWidth - 6 : -1, expand)
    // Expanded, the segments share the width the control is given, so the thumb never runs past
    // the track whatever width the caller sets.
    readonly property real segmentWidth: expand && segments.length > 0 && width > 6
        ? (width - 6) / segments.length : naturalSegmentWidth
    readonly property real innerHeight: metrics.height + 14
    implicitWidth: segments.length * naturalSegmentWidth + 6
    implicitHeight: innerHeight + 6

    FontMetrics { id: metrics; font.pixelSize: 14; font.weight: Font.Bold }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.backgroundColor
    }
    Rectangle {
        objectName: "segmented-thumb"
        visible: control.selectedIndex >= 0
        x: 3 + Math.max(0, control.selectedIndex) * control.segmentWidth
        y: 3
        width: control.segmentWidth
        height: control.innerHeight
        radius: height / 2
        color: Theme.scheme.primary
        Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    }
    Row {
        x: 3
        y: 3
        Repeater {
            model: control.segments
            Item {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: index === control.selectedIndex
                objectName: modelData.key ? modelData.key : "segment-" + index
                width: control.segmentWidth
                height: control.innerHeight
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checked: selected
                Label {
                    textFormat: Text.PlainText
                    anchors { fill: parent; leftMargin: 6; rightMargin: 6 }
                    text: segment.modelData.label
                    font: metrics.font
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.selected ? Theme.scheme.onPrimary : Theme.secondaryText
                    Behavior on color { ColorAnimation { duration: 180 } }
                }
                TapHandler {
                    onTapped: if (!segment.selected) control.changed(segment.modelData.value)
                }
            }
        }
    }
}
