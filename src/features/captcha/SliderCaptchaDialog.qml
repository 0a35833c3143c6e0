import QtQuick
import QtQuick.Controls
import Merlowave

// The puzzle as a dialog (wide windows: inset 16, content at most 420 wide, closed by a tap
// outside) or a bottom sheet (drag handle, closed by a tap outside or a drag down). Closing in
// any way but a pass ends the session with none.
ModalPopup {
    id: popup
    required property SliderCaptchaSession session
    property bool sheet: false

    objectName: sheet ? "slider-captcha-sheet" : "slider-captcha-dialog"
    parent: Overlay.overlay
    modal: true
    // Escape closes the puzzle, not what lies under it.
    focus: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Theme.scrim }

    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    readonly property real dragOffset: sheetDrag.active ? Math.max(0, sheetDrag.translation.y) : 0

    width: sheet ? windowWidth : Math.min(windowWidth - 32, 420)
    height: body.implicitHeight
    x: (windowWidth - width) / 2
    y: (sheet ? windowHeight - height : (windowHeight - height) / 2) + dragOffset

    Binding {
        target: popup.session
        property: "availableWidth"
        value: popup.sheet ? Math.min(popup.windowWidth, 420) : popup.width
    }

    background: Rectangle {
        color: popup.sheet ? Theme.tokens.surface : Theme.scheme.dialogBackground
        radius: popup.sheet ? 20 : 28
        Rectangle {
            visible: popup.sheet
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: Item {
        id: body
        implicitHeight: (popup.sheet ? handle.height + 12 : 0) + view.implicitHeight
        Rectangle {
            id: handle
            objectName: "slider-captcha-drag-handle"
            visible: popup.sheet
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 36
            height: popup.sheet ? 4 : 0
            radius: 2
            color: Theme.scheme.outline
        }
        DragHandler {
            id: sheetDrag
            enabled: popup.sheet
            target: null
            xAxis.enabled: false
            onActiveChanged: {
                if (!active && translation.y > Math.min(120, popup.height / 3))
                    popup.close()
            }
        }
        SliderCaptchaView {
            id: view
            session: popup.session
            anchors.horizontalCenter: parent.horizontalCenter
            y: popup.sheet ? handle.height + 12 : 0
            width: popup.session.outerWidth
        }
    }

    onClosed: session.cancel()
}
