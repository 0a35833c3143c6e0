pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/profile/avatar/crop": the picked picture under the square, full screen on black.
// Drag pans, pinch and the wheel zoom, the bar turns it left; Done hands the square back to
// the avatar page, Cancel returns nothing. The cropper keeps the geometry, the controller
// the turns, the pointers down and the busy flag.
Rectangle {
    id: page
    property var route
    property string pageName
    property var argument
    property int navId: 0
    readonly property AvatarCropController controller: ProfileScreens.createAvatarCrop(page.route, page)
    // Neither the back key nor Escape leaves while the square is being made.
    readonly property bool canPop: !page.controller.busy
    property real touchLevel: page.controller.touching ? 1 : 0
    Behavior on touchLevel { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    objectName: "avatar-crop-page"
    color: "black"
    focus: true

    function cancel() {
        if (page.controller.busy)
            return
        const nav = LayoutRules.navigatorOf(page) || App.navigator
        if (nav)
            nav.maybePop()
    }
    function handleBack() {
        page.cancel()
        return false
    }
    Keys.onEscapePressed: (event) => { event.accepted = true; page.cancel() }

    SquareImageCropper {
        id: cropper
        objectName: "avatar-cropper"
        anchors.fill: parent
        imageBytes: page.controller.imageBytes
        quarterTurns: page.controller.quarterTurns

        property real pinchBase: 1

        DragHandler {
            id: drag
            target: null
            onActiveChanged: active ? cropper.beginGesture(drag.centroid.pressPosition) : cropper.endGesture()
            onTranslationChanged: if (active) cropper.updateGesture(drag.centroid.position, 1)
        }
        PinchHandler {
            id: pinch
            target: null
            onActiveChanged: {
                if (active) {
                    cropper.pinchBase = pinch.scale
                    cropper.beginGesture(pinch.centroid.position)
                } else {
                    cropper.endGesture()
                }
            }
            onScaleChanged: if (active) cropper.updateGesture(pinch.centroid.position, pinch.scale / cropper.pinchBase)
            onCentroidChanged: if (active) cropper.updateGesture(pinch.centroid.position, pinch.scale / cropper.pinchBase)
        }
        WheelHandler {
            id: wheel
            onWheel: (event) => cropper.zoomAt(wheel.point.position, Math.pow(1.0015, event.angleDelta.y))
        }
        // One handler per finger (passive): the overlay shows its guides while any is down.
        PointHandler { onActiveChanged: active ? page.controller.pointerDown() : page.controller.pointerUp() }
        PointHandler { onActiveChanged: active ? page.controller.pointerDown() : page.controller.pointerUp() }
        PointHandler { onActiveChanged: active ? page.controller.pointerDown() : page.controller.pointerUp() }
    }

    // The mask, the square's outline and circle, the corner marks and, while touching, thirds.
    Canvas {
        id: overlay
        objectName: "avatar-crop-overlay"
        anchors.fill: parent
        enabled: false
        readonly property rect square: cropper.squareRect
        readonly property real level: page.touchLevel
        onLevelChanged: requestPaint()
        onSquareChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            const s = overlay.square
            ctx.reset()
            ctx.fillStyle = Qt.rgba(0, 0, 0, 1 - 0.6 * overlay.level)
            ctx.fillRule = Qt.OddEvenFill
            ctx.beginPath()
            ctx.rect(0, 0, width, height)
            ctx.rect(s.x, s.y, s.width, s.height)
            ctx.fill()
            ctx.strokeStyle = "white"
            ctx.lineWidth = 1
            ctx.strokeRect(s.x + 0.5, s.y + 0.5, s.width - 1, s.height - 1)
            ctx.beginPath()
            ctx.ellipse(s.x, s.y, s.width, s.height)
            ctx.stroke()
            ctx.lineWidth = 3
            const m = 20
            ctx.beginPath()
            ctx.moveTo(s.x, s.y + m); ctx.lineTo(s.x, s.y); ctx.lineTo(s.x + m, s.y)
            ctx.moveTo(s.x + s.width - m, s.y); ctx.lineTo(s.x + s.width, s.y); ctx.lineTo(s.x + s.width, s.y + m)
            ctx.moveTo(s.x, s.y + s.height - m); ctx.lineTo(s.x, s.y + s.height); ctx.lineTo(s.x + m, s.y + s.height)
            ctx.moveTo(s.x + s.width - m, s.y + s.height); ctx.lineTo(s.x + s.width, s.y + s.height); ctx.lineTo(s.x + s.width, s.y + s.height - m)
            ctx.stroke()
            if (overlay.level > 0) {
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.9 * overlay.level)
                ctx.lineWidth = 0.7
                ctx.beginPath()
                for (let i = 1; i < 3; ++i) {
                    ctx.moveTo(s.x + s.width * i / 3, s.y); ctx.lineTo(s.x + s.width * i / 3, s.y + s.height)
                    ctx.moveTo(s.x, s.y + s.height * i / 3); ctx.lineTo(s.x + s.width, s.y + s.height * i / 3)
                }
                ctx.stroke()
            }
        }
    }

    // On a light picture the hint keeps a faint dark backing.
    Rectangle {
        anchors.centerIn: hint
        width: hint.width + 20
        height: hint.height + 8
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    Label {
        id: hint
        textFormat: Text.PlainText
        objectName: "avatar-crop-hint"
        anchors { top: parent.top; topMargin: 20; horizontalCenter: parent.horizontalCenter }
        width: Math.min(implicitWidth, parent.width - 40)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("profile.avatarCropHint")
        font.pixelSize: 14
        color: Qt.rgba(1, 1, 1, 0.7)
    }

    Rectangle {
        id: bar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        // The desktop has no bottom safe area: 20 below the buttons.
        height: 80
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "black" }
        }
        Item {
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 16; leftMargin: 20; rightMargin: 20 }
            height: 44
            AppButton {
                objectName: "avatar-crop-cancel"
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                flat: true
                enabled: !page.controller.busy
                text: qsTr("common.cancel")
                textColor: "white"
                font.pixelSize: 16
                onClicked: page.cancel()
            }
            // Rotate left: a round button with a counter-clockwise arrow.
            Rectangle {
                id: rotate
                objectName: "avatar-crop-rotate"
                anchors.centerIn: parent
                width: 44
                height: 44
                radius: 22
                color: Qt.rgba(1, 1, 1, rotateTap.pressed ? 0.28 : 0.16)
                opacity: page.controller.busy ? 0.5 : 1
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("profile.avatarRotateLeft")
                Canvas {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = "white"
                        ctx.fillStyle = "white"
                        ctx.lineWidth = 2
                        ctx.beginPath()
                        ctx.arc(12, 13, 7, -Math.PI * 0.75, Math.PI * 1.0, false)
                        ctx.stroke()
                        ctx.beginPath()
                        ctx.moveTo(2, 5); ctx.lineTo(9, 5); ctx.lineTo(4, 11)
                        ctx.closePath()
                        ctx.fill()
                    }
                }
                ToolTip.visible: rotateHover.hovered
                ToolTip.text: qsTr("profile.avatarRotateLeft")
                HoverHandler { id: rotateHover }
                TapHandler {
                    id: rotateTap
                    enabled: !page.controller.busy
                    onTapped: page.controller.rotateLeft()
                }
            }
            Rectangle {
                id: done
                objectName: "avatar-crop-done"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: Math.max(88, doneLabel.implicitWidth + 36)
                height: 40
                radius: 20
                color: Theme.tokens.accent
                opacity: page.controller.busy ? 0.7 : (doneTap.pressed ? 0.85 : 1)
                Label {
                    id: doneLabel
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !page.controller.busy
                    text: qsTr("common.done")
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: "white"
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: page.controller.busy
                    visible: page.controller.busy
                }
                TapHandler {
                    id: doneTap
                    enabled: !page.controller.busy
                    onTapped: page.controller.confirm(cropper)
                }
            }
        }
    }
}
