import QtQuick
import QtQuick.Controls
import Merlowave

// The phone sign-in as a modal bottom sheet (compact windows): top corners rounded 28 on the
// surface colour, closed by a drag down, a tap outside or Escape. Its end, however it came,
// is reported to the controller.
ModalPopup {
    id: bottom
    required property LoginPageController controller

    objectName: "phone-login-bottom-sheet"
    // Popups stand outside the page: the theme's font (the language's) is set here.
    font.family: Theme.fontFamily
    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Theme.scrim }

    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    property real dragOffset: 0

    width: windowWidth
    height: Math.min(form.implicitHeight + 16, windowHeight * 0.92)
    x: 0
    y: windowHeight - height + dragOffset

    background: Item {
        Rectangle {
            anchors { fill: parent; bottomMargin: -28 }
            radius: 28
            color: Theme.tokens.surface
        }
    }
    contentItem: Flickable {
        clip: true
        contentWidth: width
        contentHeight: form.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        PhoneLoginSheet {
            id: form
            y: 12
            width: parent.width
            controller: bottom.controller
            focus: true
        }
        DragHandler {
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            onTranslationChanged: bottom.dragOffset = Math.max(0, translation.y)
            onActiveChanged: {
                if (active)
                    return
                if (bottom.dragOffset > Math.min(120, bottom.height / 3))
                    bottom.close()
                bottom.dragOffset = 0
            }
        }
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    onClosed: controller.sheetClosed()
}
