import QtQuick
import QtQuick.Controls
import Merlowave

// Not "pragma ComponentBehavior: Bound": Qt 6.4 then refuses to let the Loader make the card
// ("outside its creation context"), and without it the linter cannot follow ids into it.
// qmllint disable unqualified

// Draws the notice on screen at the top of the window, inside its margins; it slides in from
// above and back out (420 ms each way). Place one over everything in the root window.
Item {
    id: overlay
    property real topInset: 0
    readonly property bool dark: Theme.dark
    readonly property color base: dark ? Qt.tint(Theme.tokens.surface, Qt.rgba(1, 1, 1, 0.07)) : Theme.tokens.surface
    z: 10000

    // Made only while a notice is up, so a start never builds the card.
    Loader {
        active: Notices.active
        sourceComponent: Component {
            Rectangle {
                id: card
                objectName: "app-notice"
                visible: Notices.active
                x: Notices.marginLeft
                width: Math.max(0, overlay.width - Notices.marginLeft - Notices.marginRight)
                height: column.implicitHeight + 26
                y: shown ? overlay.topInset + Notices.marginTop : -height - 8
                readonly property bool shown: Notices.active && !Notices.leaving && entered
                property bool entered: false
                radius: 16
                color: Theme.alpha(overlay.base, overlay.dark ? 0.90 : 0.94)
                border.color: overlay.dark ? Qt.rgba(1, 1, 1, 0.18) : Theme.alpha(Theme.outlineVariant, 0.8)
                border.width: overlay.dark ? 0.5 : 0.8
                Behavior on y {
                    NumberAnimation {
                        duration: Notices.animationMs
                        easing.type: card.shown ? Easing.OutCubic : Easing.InCubic
                    }
                }
                Timer { id: enterLater; interval: 0; onTriggered: card.entered = true }
                // Made by the first notice's change, so it slides in from here.
                Component.onCompleted: if (Notices.active) enterLater.restart()
                Connections {
                    target: Notices
                    function onCurrentIdChanged() {
                        card.entered = false
                        if (Notices.active)
                            enterLater.restart()
                    }
                }
                Column {
                    id: column
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16; topMargin: 13 }
                    spacing: 6
                    Label {
                        textFormat: Text.PlainText
                        objectName: "app-notice-title"
                        visible: Notices.title.length > 0
                        width: parent.width
                        text: Notices.title
                        color: Theme.scheme.onSurface
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "app-notice-message"
                        width: parent.width
                        text: Notices.message
                        color: Theme.scheme.onSurface
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        lineHeight: 1.35
                        wrapMode: Text.Wrap
                    }
                }
                TapHandler { onTapped: Notices.tap() }
                DragHandler {
                    target: null
                    xAxis.enabled: false
                    onActiveChanged: if (!active && translation.y < -20) Notices.dismissCurrent()
                }
            }
        }
    }
}
