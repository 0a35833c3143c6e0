import QtQuick
import QtQuick.Controls
import Merlowave

// A dialog confined to the pane the caller works in on wide windows (centred in the window on
// compact ones). Content closes it with done(value); `finished` reports the value (null for a
// tap on the scrim).
ModalPopup {
    id: dialog
    objectName: "pane-dialog"
    default property alias body: holder.data
    property bool barrierDismissible: true
    property rect paneRect: Qt.rect(0, 0, parent ? parent.width : 0, parent ? parent.height : 0)
    property var result: null
    signal finished(var result)

    parent: Overlay.overlay
    modal: true
    dim: true
    padding: 0
    closePolicy: barrierDismissible ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Theme.scrim }
    x: paneRect.x + (paneRect.width - width) / 2
    y: paneRect.y + (paneRect.height - height) / 2
    background: null
    contentItem: NoticePane {
        id: holder
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 180; easing.type: Easing.OutCubic }
    }

    function done(value) {
        result = value
        close()
    }

    // Chooses the pane from the caller (its own tall box, its notice pane, its navigator).
    function openFrom(caller) {
        const win = LayoutRules.windowSizeOf(caller)
        if (App.metrics.wide && caller) {
            const nav = LayoutRules.navigatorViewOf(caller)
            const own = LayoutRules.windowRectOf(caller)
            const pane = LayoutRules.noticePaneRectOf(caller)
            paneRect = LayoutRules.paneDialogRect(win, own, pane, nav ? LayoutRules.windowRectOf(nav) : null)
            // Notices from the dialog land over the caller's pane.
            holder.paneRect = pane ? pane : Qt.rect(0, 0, 0, 0)
        } else {
            paneRect = Qt.rect(0, 0, win.width, win.height)
        }
        open()
    }
    onClosed: finished(result)
}
