import QtQuick
import Merlowave

// The now-playing show's cover, centred inside margins of 40 and 24, its side the shorter
// side of the space clamped to 160..320, with a soft shadow.
Item {
    id: artwork
    objectName: "player-artwork"
    property string coverUrl
    readonly property real side: Math.max(160, Math.min(320, Math.min(width - 80, height - 48)))

    Rectangle {
        // The shadow: black at 18 %, 16 down, blurred by its own soft edge.
        anchors.centerIn: cover
        anchors.verticalCenterOffset: 16
        width: artwork.side + 8
        height: artwork.side + 8
        radius: 32
        color: Qt.rgba(0, 0, 0, 0.18)
        opacity: 0.6
    }
    ShowCover {
        id: cover
        anchors.centerIn: parent
        coverUrl: artwork.coverUrl
        size: artwork.side
        radius: 28
        decodeAtDisplaySize: false
    }
}
