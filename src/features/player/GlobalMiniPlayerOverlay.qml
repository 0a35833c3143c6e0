import QtQuick
import Merlowave

// Above every root route: the mini player over the root word-detail page ("/vocab") only,
// at the bottom centre, at most 700 wide, clear of a side rail.
Item {
    id: overlay
    objectName: "global-mini-player-overlay"
    readonly property bool active: App.routeObserver.currentRouteName === "/vocab"
    readonly property real railWidth: App.metrics.sideRailWidth
    readonly property real region: Math.max(0, width - 32 - railWidth)

    Loader {
        active: overlay.active
        x: 16 + (overlay.region - width) / 2
        width: Math.min(700, overlay.region)
        anchors { bottom: parent.bottom; bottomMargin: 12 + App.metrics.bottomInset }
        // A URL, not an inline component: the mini player's types load with "/vocab", not at start.
        function make() {
            if (active && !item)
                setSource(Qt.resolvedUrl("MiniPlayer.qml"), { objectName: "vocab-mini-player" })
        }
        onActiveChanged: make()
        Component.onCompleted: make()
    }
}
