pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// An AI answer in the small markdown subset, as a column of selectable blocks. The text is
// parsed again on each change, so a streaming answer redraws as it grows.
Column {
    id: markdown
    objectName: "simple-markdown"
    property string text
    property real baseSize: 14
    property color color: Theme.scheme.onSurface

    SimpleMarkdownModel {
        id: blocksModel
        text: markdown.text
        textColor: markdown.color
    }

    Repeater {
        model: blocksModel.blocks
        // One selectable text per block; the kind sets its font, its inset and the decoration
        // beside it (marker box, quote bar, code box).
        Item {
            id: block
            required property var modelData
            required property int index
            readonly property string kind: modelData.kind
            readonly property bool isCode: kind === "code"
            readonly property real gap: index === 0 ? 0
                : kind === "heading" ? 12 : kind === "listItem" ? 4 : 8
            readonly property real markerWidth: modelData.marker.length >= 3 ? 26 : 16
            readonly property real inset: kind === "listItem" ? modelData.indent * 16 + 4 + markerWidth
                : kind === "quote" ? 13 : isCode ? 12 : 0
            objectName: "simple-markdown-" + (kind === "listItem" ? "list-item" : kind)
            width: markdown.width
            height: gap + body.height + (isCode ? 20 : 0)

            Rectangle {
                visible: block.isCode
                y: block.gap
                width: block.width
                height: body.height + 20
                radius: 8
                color: Theme.alpha(Theme.scheme.onSurface, Theme.dark ? 0.12 : 0.06)
            }
            Rectangle {
                visible: block.kind === "quote"
                y: block.gap
                width: 3
                height: body.height
                color: Theme.outlineVariant
            }
            Text {
                textFormat: Text.PlainText
                visible: block.kind === "listItem"
                x: block.modelData.indent * 16 + 4
                y: block.gap
                width: block.markerWidth
                text: block.modelData.marker
                color: markdown.color
                font.family: Theme.fontFamily
                font.pixelSize: markdown.baseSize
                lineHeight: 1.55
            }
            TextEdit {
                id: body
                x: block.inset
                y: block.gap + (block.isCode ? 10 : 0)
                width: block.width - block.inset - (block.isCode ? 12 : 0)
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: block.isCode ? TextEdit.PlainText : TextEdit.RichText // rich: the markdown renderer escapes the text
                // Inline pieces arrive escaped; the wrapper carries the line height.
                text: block.isCode ? block.modelData.text
                    : "<div style=\"line-height:" + (block.kind === "heading" ? 140 : 155) + "%\">"
                      + block.modelData.html + "</div>"
                color: block.kind === "quote" ? Theme.secondaryText : markdown.color
                selectionColor: Theme.alpha(Theme.tokens.accent, 0.3)
                font.family: block.isCode ? "monospace" : Theme.fontFamily
                font.weight: block.kind === "heading" ? Font.Bold : Font.Normal
                font.pixelSize: block.isCode ? markdown.baseSize - 1
                    : block.kind !== "heading" ? markdown.baseSize
                    : markdown.baseSize + (block.modelData.level === 1 ? 3 : block.modelData.level === 2 ? 2 : 1)
            }
        }
    }
}
