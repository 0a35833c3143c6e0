pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// An AI answer in the small markdown subset, as a column of selectable blocks. The model
// changes only the rows that differ, so a streaming answer keeps the items of the blocks
// already shown and redraws only its last one.
Column {
    id: markdown
    objectName: "simple-markdown"
    property string text
    property real baseSize: 14
    property color color: Theme.scheme.onSurface
    readonly property int blockCount: blocksModel.count
    // The Flickable this sits in, if any: blocks well outside its view are not drawn, so a
    // long answer costs a frame what its visible part costs.
    property Flickable viewport: null
    property real windowTop: -Infinity
    property real windowBottom: Infinity
    function updateWindow() {
        if (!viewport) {
            windowTop = -Infinity
            windowBottom = Infinity
            return
        }
        const at = markdown.mapToItem(viewport.contentItem, 0, 0).y
        const margin = viewport.height
        windowTop = viewport.contentY - at - margin
        windowBottom = viewport.contentY + viewport.height - at + margin
    }
    onViewportChanged: updateWindow()
    onHeightChanged: updateWindow()
    Connections {
        target: markdown.viewport
        function onContentYChanged() { markdown.updateWindow() }
        function onContentHeightChanged() { markdown.updateWindow() }
        function onHeightChanged() { markdown.updateWindow() }
    }

    SimpleMarkdownModel {
        id: blocksModel
        text: markdown.text
        textColor: markdown.color
    }

    Repeater {
        model: blocksModel
        MarkdownBlockView {
            required property int index
            required property string text
            required kind
            required html
            required level
            required marker
            required indent
            width: markdown.width
            code: text
            gap: index === 0 ? 0 : kind === "heading" ? 12 : kind === "listItem" ? 4 : 8
            baseSize: markdown.baseSize
            color: markdown.color
            drawn: y + height >= markdown.windowTop && y <= markdown.windowBottom
        }
    }
}
