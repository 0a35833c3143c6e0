import QtQuick
import QtQuick.Controls
import Merlowave

// The bar that keeps the loaded episode (or the parked one that would play next) within
// reach: cover, titles, play, queue and shrink; a swipe right or the shrink button folds it
// into a round pill at the right end, a tap on the pill unfolds it. Nothing to show: no space.
Item {
    id: mini
    property real bottomGap: 0
    // An episode page on top whose episode is loaded shows its own bar instead.
    property string hiddenForGuid
    readonly property MiniPlayerController controller: PlayerScreens.createMiniPlayer(mini)
    readonly property bool shown: controller.shown
    readonly property bool shrunk: controller.shrunk

    objectName: "mini-player"
    visible: shown
    implicitHeight: shown ? 56 + Math.max(0, bottomGap) : 0
    implicitWidth: shown ? 420 : 0

    Binding { target: mini.controller; property: "hiddenForGuid"; value: mini.hiddenForGuid }
    // Progress moves redraw only a bar on screen (the bar binds the pixels they move by).
    Binding { target: mini.controller; property: "drawn"; value: mini.visible }

    Component {
        id: queueSheet
        PlayQueueSheet {}
    }
    function openQueue(caller) {
        Dialogs.showAdaptivePopover(caller, queueSheet, 420, { backgroundColor: Theme.tokens.surface })
    }

    // The bar and the pill, made while there is something to show. A URL, not an inline
    // component, so their types load with the first episode rather than with the home page.
    Loader {
        id: body
        anchors.fill: parent
        active: mini.shown
        function make() {
            if (active && !item)
                setSource(Qt.resolvedUrl("MiniPlayerBar.qml"), { mini: mini })
        }
        onActiveChanged: make()
        Component.onCompleted: make()
    }
}
