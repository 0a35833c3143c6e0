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
        // One selectable text per block; the kind sets its font, its inset and the decoration
        // beside it (marker, quote bar, code box).
        Item {
            id: block
            required property int index
            required property string kind
            required property string html
            required property string text
            required property int level
            required property string marker
            required property int indent
            readonly property bool isCode: kind === "code"
            readonly property real gap: index === 0 ? 0
                : kind === "heading" ? 12 : kind === "listItem" ? 4 : 8
            readonly property real markerWidth: marker.length >= 3 ? 26 : 16
            readonly property real inset: kind === "listItem" ? indent * 16 + 4 + markerWidth
                : kind === "quote" ? 13 : isCode ? 12 : 0
            // Laid out (its height counts) but not drawn while far from the view.
            readonly property bool drawn: y + height >= markdown.windowTop && y <= markdown.windowBottom
            objectName: "simple-markdown-" + (kind === "listItem" ? "list-item" : kind)
            width: markdown.width
            height: gap + body.height + (isCode ? 20 : 0)

            // The code box or the quote bar.
            Rectangle {
                visible: block.drawn && (block.isCode || block.kind === "quote")
                y: block.gap
                width: block.isCode ? block.width : 3
                height: body.height + (block.isCode ? 20 : 0)
                radius: block.isCode ? 8 : 0
                color: block.isCode ? Theme.alpha(Theme.scheme.onSurface, Theme.dark ? 0.12 : 0.06)
                    : Theme.outlineVariant
            }
            Text {
                visible: block.drawn && block.kind === "listItem"
                x: block.indent * 16 + 4
                y: block.gap
                width: block.markerWidth
                text: block.kind === "listItem" ? block.marker : ""
                textFormat: Text.PlainText
                color: markdown.color
                font.family: Theme.fontFamily
                font.pixelSize: markdown.baseSize
                lineHeight: 1.55
            }
            TextEdit {
                id: body
                visible: block.drawn
                x: block.inset
                y: block.gap + (block.isCode ? 10 : 0)
                width: block.width - block.inset - (block.isCode ? 12 : 0)
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: block.isCode ? TextEdit.PlainText : TextEdit.RichText // rich: the markdown renderer escapes the text
                // Inline pieces arrive escaped; the wrapper carries the line height.
                text: block.isCode ? block.text
                    : "<div style=\"line-height:" + (block.kind === "heading" ? 140 : 155) + "%\">"
                      + block.html + "</div>"
                color: block.kind === "quote" ? Theme.secondaryText : markdown.color
                selectionColor: Theme.alpha(Theme.tokens.accent, 0.3)
                font.family: block.isCode ? "monospace" : Theme.fontFamily
                font.weight: block.kind === "heading" ? Font.Bold : Font.Normal
                font.pixelSize: block.isCode ? markdown.baseSize - 1
                    : block.kind !== "heading" ? markdown.baseSize
                    : markdown.baseSize + (block.level === 1 ? 3 : block.level === 2 ? 2 : 1)
            }
        }
    }
}
