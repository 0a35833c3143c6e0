import QtQuick
import QtQuick.Controls
import Merlowave

// Forms and detail sheets: a bottom sheet on compact windows (drag down or tap outside closes
// it when `dismissible`); a card 560 wide, at most 0.8 h, over the scrim on wide ones. An open
// sheet follows the window across the two layouts.
ModalPopup {
    id: sheet
    default property alias body: holder.data
    property color backgroundColor: Theme.tokens.surface
    property bool dismissible: true
    readonly property bool wideCard: App.metrics.wide
    property var result: null
    signal finished(var result)

    objectName: wideCard ? "adaptive-form-sheet" : "adaptive-bottom-sheet"
    parent: Overlay.overlay
    modal: true
    dim: true
    padding: 0
    closePolicy: dismissible ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Theme.scrim }
    readonly property size win: Qt.size(parent ? parent.width : 0, parent ? parent.height : 0)
    readonly property size maxCard: LayoutRules.wideSheetMaxSize(win)

    width: wideCard ? maxCard.width : win.width
    height: Math.min(holder.childrenRect.height, wideCard ? maxCard.height : win.height * 0.9)
    x: (win.width - width) / 2
    y: (wideCard ? (win.height - height) / 2 : win.height - height) + dragOffset
    property real dragOffset: 0
    onWideCardChanged: dragOffset = 0
    // Callers hand the surface colour over as a value, once: the sheet follows the surface
    // instead, so an open sheet keeps up with a mode or palette change.
    Component.onCompleted: if (Qt.colorEqual(backgroundColor, Theme.tokens.surface))
        backgroundColor = Qt.binding(() => Theme.tokens.surface)

    background: Item {
        Rectangle {
            anchors { fill: parent; bottomMargin: sheet.wideCard ? 0 : -28 }
            radius: sheet.wideCard ? 28 : 20
            color: sheet.backgroundColor
        }
    }
    contentItem: NoticePane {
        id: holder
        clip: true
        DragHandler {
            enabled: !sheet.wideCard && sheet.dismissible
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onTranslationChanged: sheet.dragOffset = Math.max(0, translation.y)
            onActiveChanged: {
                if (active)
                    return
                if (sheet.dragOffset > Math.min(120, sheet.height / 3))
                    sheet.close()
                sheet.dragOffset = 0
            }
        }
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: sheet.wideCard ? 0.96 : 1; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }

    function done(value) {
        result = value
        close()
    }
    function openFrom(caller) {
        open()
    }
    onClosed: finished(result)
}
