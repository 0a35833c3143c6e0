import QtQuick
import Merlowave

Item {
    id: hover
    default property alias content: box.data
    property real borderRadius: 12
    readonly property bool hovered: handler.hovered
    Rectangle {
        id: box
        anchors.fill: parent
        radius: hover.borderRadius
        color: hover.hovered ? Qt.rgba(Theme.scheme.onSurface.r, Theme.scheme.onSurface.g, Theme.scheme.onSurface.b, 0.05) : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    HoverHandler { id: handler; cursorShape: Qt.PointingHandCursor }
}
