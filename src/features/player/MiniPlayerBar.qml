import QtQuick
import QtQuick.Controls
import Merlowave

// The mini player's body: its gate, the full bar stretched to the width or the pill at the right
// end, made while the mini player has something to show.
Item {
    id: body
    required property MiniPlayer mini
    // Progress moves redraw only at the pixel of the line or of the ring.
    Binding {
        target: body.mini.controller
        property: "progressPixels"
        value: body.mini.shrunk ? Math.PI * ring.width : progressTrack.width
    }

    ShrinkGateArea {
        id: gate
        objectName: "mini-player-gate"
        anchors { right: parent.right; top: parent.top }
        height: 56
        width: body.mini.shrunk ? 56 : body.mini.width
        Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.InOutCubic } }
        dragEnabled: body.mini.controller.shrinkAvailable && !body.mini.shrunk
        onDragStarted: body.mini.controller.dragStarted()
        onDragMoved: function(dx) { body.mini.controller.dragMoved(dx) }
        onDragFinished: function(velocity) { body.mini.controller.dragEnded(velocity) }

        GlassSurface {
            id: bar
            objectName: body.mini.controller.mode === "loaded" ? "mini-player-bar" : "mini-player-parked"
            anchors.fill: parent
            radius: 28
            visible: opacity > 0
            opacity: body.mini.shrunk ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 160 } }
            clip: true

            // A tap on the bar outside its buttons.
            MouseArea {
                objectName: "mini-player-tap"
                anchors.fill: parent
                onClicked: body.mini.controller.barTapped()
            }
            ShowCover {
                id: cover
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                coverUrl: body.mini.controller.coverUrl
                size: 40
                radius: 12
                decodeAtDisplaySize: true
            }
            Column {
                anchors { left: cover.right; leftMargin: 10; right: buttons.left; rightMargin: 4
                          verticalCenter: parent.verticalCenter }
                spacing: 1
                Label {
                    textFormat: Text.PlainText
                    objectName: "mini-player-title"
                    width: parent.width
                    text: body.mini.controller.title
                    font.weight: Font.Bold
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.tokens.textPrimary
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "mini-player-show"
                    visible: text.length > 0
                    width: parent.width
                    text: body.mini.controller.showTitle
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.tokens.textSecondary
                }
            }
            Row {
                id: buttons
                anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                MiniIconButton {
                    objectName: "mini-player-play"
                    glyph: body.mini.controller.playing ? "pause" : "play"
                    glyphSize: 26
                    glyphColor: Theme.tokens.accent
                    label: body.mini.controller.playing ? qsTr("a11y.pause") : qsTr("a11y.play")
                    onClicked: body.mini.controller.playPressed()
                }
                MiniIconButton {
                    id: queueButton
                    objectName: "mini-player-queue"
                    glyph: "list"
                    glyphSize: 20
                    glyphColor: Theme.tokens.textPrimary
                    label: qsTr("player.queue.title")
                    onClicked: body.mini.openQueue(queueButton)
                }
                MiniIconButton {
                    objectName: "mini-player-shrink"
                    visible: body.mini.controller.shrinkAvailable
                    glyph: "chevronRight"
                    glyphSize: 16
                    glyphColor: Theme.tokens.textSecondary
                    label: qsTr("a11y.minimizePlayer")
                    onClicked: body.mini.controller.shrink()
                }
            }
            // The progress line under the row.
            Rectangle {
                id: progressTrack
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                          leftMargin: 20; rightMargin: 20; bottomMargin: 3 }
                height: 2
                radius: 1
                color: Theme.alpha(Theme.tokens.accent, 0.15)
                Rectangle {
                    objectName: "mini-player-progress"
                    height: parent.height
                    radius: 1
                    width: parent.width * body.mini.controller.progress
                    color: Theme.tokens.accent
                }
            }
        }

        // The shrunk pill: ring, round cover, veil and the play or pause symbol.
        AbstractButton {
            id: pill
            objectName: "mini-player-shrunk"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: 56
            height: 56
            visible: opacity > 0
            opacity: body.mini.shrunk ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 160 } }
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("a11y.expandPlayer")
            onClicked: body.mini.controller.expand()
            background: GlassSurface { radius: 28 }
            contentItem: Item {
                ProgressRing {
                    id: ring
                    anchors.fill: parent
                    anchors.margins: 3
                    value: body.mini.controller.progress
                    stroke: 3.5
                }
                Item {
                    anchors.centerIn: parent
                    width: 40
                    height: 40
                    ShowCover {
                        id: pillCover
                        anchors.fill: parent
                        coverUrl: body.mini.controller.coverUrl
                        size: 40
                        radius: 20
                        decodeAtDisplaySize: true
                    }
                    Rectangle { anchors.fill: parent; radius: 20; color: Qt.rgba(0, 0, 0, 0.42) }
                    PlayerIcon {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: body.mini.controller.playing ? 0 : 1
                        name: body.mini.controller.playing ? "pause" : "play"
                        size: 20
                        color: "white"
                    }
                }
            }
        }
    }
}
