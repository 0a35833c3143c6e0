import QtQuick
import QtQuick.Controls
import Merlowave

// The slider puzzle: a header (title, close) and the puzzle area. It draws what the session
// says and forwards the drag; the session holds the position, the geometry and the rules.
Item {
    id: view
    required property SliderCaptchaSession session
    readonly property real cornerRadius: 12

    objectName: "slider-captcha-view"
    implicitWidth: session.outerWidth
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        y: 16
        width: view.session.puzzleWidth
        spacing: 12

        Item {
            width: parent.width
            height: 44
            Label {
                textFormat: Text.PlainText
                anchors { left: parent.left; right: close.left; verticalCenter: parent.verticalCenter }
                text: view.session.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: Theme.scheme.onSurface
            }
            CircleNavButton {
                id: close
                objectName: "slider-captcha-close"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                icon: "\u2715"
                tooltip: view.session.cancelLabel
                onPressed: view.session.cancel()
            }
        }

        // Loading, error and "no puzzle" placeholders.
        Rectangle {
            id: placeholder
            objectName: view.session.phase === "error" ? "slider-captcha-error" : "slider-captcha-placeholder"
            visible: !puzzle.visible
            width: parent.width
            height: 0.5625 * width
            radius: view.cornerRadius
            color: Theme.scheme.surface
            border.width: 1
            border.color: Theme.scheme.outline
            BusyIndicator {
                anchors.centerIn: parent
                running: visible
                visible: view.session.phase === "idle" || view.session.phase === "loading"
            }
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                width: parent.width - 32
                visible: view.session.phase === "error"
                text: view.session.networkError
                color: Theme.scheme.error
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            TapHandler {
                enabled: view.session.phase === "error"
                onTapped: view.session.load()
            }
        }

        Item {
            id: puzzle
            objectName: "slider-captcha-puzzle"
            visible: view.session.hasChallenge && view.session.phase !== "error" && view.session.phase !== "idle"
                     && view.session.phase !== "loading"
            width: parent.width
            height: view.session.areaHeight

            SliderCaptchaPicture {
                anchors.fill: parent
                session: view.session
            }
            SliderCaptchaPicture {
                id: piece
                objectName: "slider-captcha-puzzle-piece"
                readonly property real margin: 2
                x: view.session.pieceRect.x - margin
                y: view.session.pieceRect.y - margin
                width: view.session.pieceRect.width + 2 * margin
                height: view.session.pieceRect.height + 2 * margin
                session: view.session
                piece: true
                DragArea { target: view.session }
            }
            Rectangle {
                id: pill
                objectName: "slider-captcha-drag-me-tip"
                x: view.session.pillRect.x
                y: view.session.pillRect.y
                width: view.session.pillRect.width
                height: view.session.pillRect.height
                radius: height / 2
                color: Qt.rgba(0, 0, 0, 0.6)
                Label {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    width: parent.width - 12
                    text: view.session.dragHint
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    font.pixelSize: 13
                    elide: Text.ElideNone
                    maximumLineCount: 1
                }
                DragArea { target: view.session }
            }
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                radius: view.cornerRadius
                border.width: 1
                border.color: Theme.scheme.outline
            }
        }
    }

    // Turns presses and moves into the session's drag calls, in the puzzle area's pixels (the
    // piece moves under the pointer, so its own coordinates would drift).
    component DragArea: MouseArea {
        required property SliderCaptchaSession target
        property point last
        anchors.fill: parent
        enabled: target.dragEnabled
        preventStealing: true
        cursorShape: Qt.OpenHandCursor
        onPressed: function(mouse) {
            last = mapToItem(puzzle, mouse.x, mouse.y)
            target.dragStart()
        }
        onPositionChanged: function(mouse) {
            const p = mapToItem(puzzle, mouse.x, mouse.y)
            target.dragMove(p.x - last.x, p.y - last.y)
            last = p
        }
        onReleased: target.dragEnd()
        onCanceled: target.dragEnd()
    }
}
