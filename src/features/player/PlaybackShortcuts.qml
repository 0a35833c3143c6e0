import QtQuick
import Merlowave

// Wraps the app body and turns keys into player actions (the controller decides which), with
// the "keyboard-hud" pill confirming each one for 700 ms. Keys it leaves reach the focused item.
FocusScope {
    id: shortcuts
    default property alias content: body.data
    readonly property PlaybackShortcutsController controller: PlayerScreens.createShortcuts(shortcuts)

    objectName: "playback-shortcuts"
    focus: true
    Component.onCompleted: {
        forceActiveFocus()
        controller.watch(shortcuts)
    }

    Keys.onPressed: (event) => {
        event.accepted = shortcuts.controller.handleKey(event.key, event.modifiers, shortcuts.Window.activeFocusItem)
    }

    Item {
        id: body
        anchors.fill: parent
    }

    // The pill's layer: present while it has content, passes every pointer event through.
    Item {
        id: layer
        anchors.fill: parent
        visible: shortcuts.controller.hudKind !== ""
        enabled: false
        readonly property var pane: Notices.defaultPane ? LayoutRules.windowRectOf(Notices.defaultPane) : null
        readonly property real leftInset: pane ? Math.max(0, Math.min(width, pane.x)) : 0
        readonly property real rightInset: pane ? Math.max(0, Math.min(width, width - pane.x - pane.width)) : 0

        // Made only while there is a pill to show. A URL, not an inline component, so its types
        // and their imports load with the first key rather than with the window.
        Loader {
            id: pill
            objectName: "keyboard-hud"
            active: shortcuts.controller.hudKind !== ""
            onActiveChanged: if (active && !item) setSource(Qt.resolvedUrl("KeyboardHudPill.qml"), { controller: shortcuts.controller })
            x: layer.leftInset + (layer.width - layer.leftInset - layer.rightInset - width) / 2
            y: layer.height - (App.metrics.wide ? 120 : 200) - height
            opacity: shortcuts.controller.hudVisible ? 1 : 0
            Behavior on opacity {
                NumberAnimation {
                    duration: shortcuts.controller.hudVisible ? 120 : 200
                    easing.type: Easing.OutCubic
                }
            }
            onOpacityChanged: if (opacity === 0 && !shortcuts.controller.hudVisible) shortcuts.controller.hudFadedOut()
        }
    }
}
