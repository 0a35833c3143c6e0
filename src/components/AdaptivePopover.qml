import QtQuick
import QtQuick.Controls
import Merlowave

// A card anchored to the caller on wide windows (or always with `alwaysAnchor`); a bottom sheet
// on compact ones. The choice is made when it opens. done(value) closes it; `finished` reports
// the value (null when dismissed).
ModalPopup {
    id: pop
    default property alias body: holder.data
    property real cardWidth: 380
    property bool alwaysAnchor: false
    property bool shrinkWrapWidth: false
    property color backgroundColor: "transparent"
    property bool anchored: false
    property var anchorRect: null
    property var navigatorRect: null
    property var result: null
    signal finished(var result)

    objectName: anchored ? "adaptive-popover" : "adaptive-popover-sheet"
    parent: Overlay.overlay
    modal: true
    dim: !anchored
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    // The overlay is a component the popup creates; the linter cannot follow the id into it.
    // qmllint disable unqualified
    Overlay.modal: Rectangle { color: pop.anchored ? "transparent" : Theme.scrim }
    // qmllint enable unqualified
    readonly property color cardColor: backgroundColor.a > 0 ? backgroundColor : Theme.tokens.surface
    // Callers hand the surface colour over as a value, once: the card follows the surface instead,
    // so an open card keeps up with a mode or palette change.
    Component.onCompleted: if (Qt.colorEqual(backgroundColor, Theme.tokens.surface)) backgroundColor = "transparent"
    readonly property size win: Qt.size(parent ? parent.width : 0, parent ? parent.height : 0)
    readonly property real contentWidth_: anchored
        ? (shrinkWrapWidth ? Math.min(cardWidth, holder.childrenRect.width) : cardWidth) : win.width
    readonly property var place: anchored
        ? LayoutRules.popoverCard(win, anchorRect, navigatorRect, Qt.size(contentWidth_, holder.childrenRect.height))
        : null

    width: contentWidth_
    height: Math.min(holder.childrenRect.height, anchored ? win.height : win.height * 0.9)
    x: anchored ? place.x : 0
    y: anchored ? place.y : win.height - height

    background: Item {
        Rectangle {
            anchors { fill: parent; bottomMargin: pop.anchored ? 0 : -20 }
            radius: 20
            color: pop.cardColor
            border.color: Qt.rgba(0, 0, 0, pop.anchored ? 0.12 : 0)
        }
    }
    contentItem: NoticePane {
        id: holder
        clip: true
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
    }

    function done(value) {
        result = value
        close()
    }
    function openFrom(caller) {
        anchored = alwaysAnchor || App.metrics.wide
        anchorRect = caller ? LayoutRules.windowRectOf(caller) : null
        const nav = LayoutRules.navigatorViewOf(caller)
        navigatorRect = nav ? LayoutRules.windowRectOf(nav) : null
        const pane = caller ? LayoutRules.noticePaneRectOf(caller) : null
        holder.paneRect = pane ? pane : Qt.rect(0, 0, 0, 0)
        open()
    }
    onClosed: finished(result)
}
