import QtQuick
import QtQuick.Controls
import Merlowave

// One tile of a show grid: a square cover as wide as the tile, 8, and up to two title lines.
Item {
    id: tile
    objectName: "show-grid-tile"
    property string title
    property string coverUrl
    property real tileWidth: 150
    property real titleHeight: 40
    property real textScale: 1
    signal tapped()

    width: tile.tileWidth
    height: tile.tileWidth + 8 + tile.titleHeight
    Accessible.role: Accessible.Button
    Accessible.name: tile.title
    Accessible.onPressAction: tile.tapped()

    ShowCover {
        id: cover
        objectName: "show-grid-tile-cover"
        coverUrl: tile.coverUrl
        size: tile.tileWidth
        radius: 18
        decodeAtDisplaySize: true
        opacity: tap.pressed ? 0.8 : 1
    }
    Label {
        objectName: "show-grid-tile-title"
        y: tile.tileWidth + 8
        width: tile.tileWidth
        text: tile.title
        textFormat: Text.PlainText
        // Native glyphs: crisper at these sizes, and far cheaper than distance-field text where
        // the GL is software (Xvfb, virtual machines).
        renderType: Text.NativeRendering
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: 14 * tile.textScale
        font.weight: 700
        color: Theme.scheme.onSurface
    }
    TapHandler {
        id: tap
        onTapped: tile.tapped()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
