pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The attached pictures full screen on black: a pager that starts at the tapped one, each
// fitted and zoomable between 0.5 and 3 times (wheel or pinch); "2 / 3" with two or more.
Popup {
    id: preview
    property FeedbackFormController controller
    property int startIndex: 0
    objectName: "feedback-image-preview"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    // The focus, so Escape closes the preview and never reaches the form beneath.
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "black" }

    function openAt(index) {
        startIndex = index
        open()
        pager.currentIndex = index
    }

    SwipeView {
        id: pager
        anchors.fill: parent
        clip: true
        Repeater {
            model: preview.opened && preview.controller ? preview.controller.imageCount : 0
            Item {
                id: pageItem
                required property int index
                property real zoom: 1
                clip: true
                Image {
                    anchors.centerIn: parent
                    width: parent.width
                    height: parent.height
                    scale: pageItem.zoom
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    source: preview.controller.previewSource(pageItem.index)
                }
                WheelHandler {
                    onWheel: (event) => pageItem.zoom = Math.max(0.5, Math.min(3, pageItem.zoom * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
                }
                PinchHandler {
                    target: null
                    onActiveScaleChanged: pageItem.zoom = Math.max(0.5, Math.min(3, activeScale))
                }
            }
        }
    }
    Label {
        textFormat: Text.PlainText
        objectName: "feedback-preview-position"
        visible: preview.controller && preview.controller.imageCount >= 2
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 18 }
        text: (pager.currentIndex + 1) + " / " + (preview.controller ? preview.controller.imageCount : 0)
        color: "white"
        font.pixelSize: 16
        font.weight: Font.Bold
    }
    AppBarBackButton {
        id: previewBack
        objectName: "feedback-preview-back"
        x: 12
        y: 10
        popsRoute: false
        onBack: preview.close()
    }
}
