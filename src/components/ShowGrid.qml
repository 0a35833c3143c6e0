pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The show grid of the followed-shows and author pages over a model with the roles showId,
// title and coverUrl. Its width is the grid's inner width (callers keep their side insets
// outside it). Columns, tile size and gaps come from CatalogElements.gridLayout; the title
// height is measured here, so it follows the font and the text scale.
GridView {
    id: grid
    objectName: "show-grid"
    property real textScale: 1
    // Tiles are named this + the show id when set (element keys of a page), else "show-grid-tile".
    property string tileKeyPrefix: ""
    readonly property var showLayout: CatalogElements.gridLayout(grid.width, measure.implicitHeight)
    readonly property int columns: grid.showLayout.columns
    readonly property real tileWidth: grid.showLayout.tileWidth
    readonly property real tileHeight: grid.showLayout.tileHeight
    signal showTapped(int index, string showId)

    // A cell is as wide as the width shared out by the columns (a hair less, so that the view's
    // own floor(width / cellWidth) never loses a column to rounding); each tile is shifted so
    // that the columns sit 14 apart and the last one ends at the grid's edge.
    cellWidth: grid.width / grid.columns - 0.001
    cellHeight: grid.tileHeight + grid.showLayout.rowSpacing
    boundsBehavior: Flickable.StopAtBounds
    // Tiles scrolled out are handed the next show instead of being made anew.
    reuseItems: true

    Label {
        id: measure
        visible: false
        text: "A\nA"
        textFormat: Text.PlainText
        renderType: Text.NativeRendering
        maximumLineCount: 2
        font.family: Theme.fontFamily
        font.pixelSize: 14 * grid.textScale
        font.weight: 700
    }

    delegate: Item {
        id: cell
        required property int index
        required property string showId
        required property string title
        required property string coverUrl
        width: grid.cellWidth
        height: grid.cellHeight
        ShowGridTile {
            objectName: grid.tileKeyPrefix !== "" ? grid.tileKeyPrefix + cell.showId : "show-grid-tile"
            x: (cell.index % grid.columns) * (grid.tileWidth + grid.showLayout.columnSpacing - grid.cellWidth)
            title: cell.title
            coverUrl: cell.coverUrl
            tileWidth: grid.tileWidth
            titleHeight: measure.implicitHeight
            textScale: grid.textScale
            onTapped: grid.showTapped(cell.index, cell.showId)
        }
    }
}
