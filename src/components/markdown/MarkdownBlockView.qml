pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// One block of an AI answer as a selectable text; the kind sets its font, its inset and the
// decoration beside it (marker, quote bar, code box). `html` arrives whole from the model
// (SimpleMarkdownModel::blockHtml): escaped, in the wrapper that carries the line height.
Item {
    id: block
    property string kind: "paragraph"
    property string html
    property string code
    property int level: 0
    property string marker
    property int indent: 0
    // The space above it, inside its height.
    property real gap: 0
    property real baseSize: 14
    property color color: Theme.scheme.onSurface
    // Laid out (its height counts) but not drawn while false.
    property bool drawn: true
    readonly property bool isCode: kind === "code"
    readonly property real markerWidth: marker.length >= 3 ? 26 : 16
    readonly property real inset: kind === "listItem" ? indent * 16 + 4 + markerWidth
        : kind === "quote" ? 13 : isCode ? 12 : 0
    objectName: "simple-markdown-" + (kind === "listItem" ? "list-item" : kind)
    // A view that reuses its items drops the selection before the item shows another block.
    function deselect(): void { body.deselect() }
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
        color: block.color
        font.family: Theme.fontFamily
        font.pixelSize: block.baseSize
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
        text: block.isCode ? block.code : block.html
        color: block.kind === "quote" ? Theme.secondaryText : block.color
        selectionColor: Theme.alpha(Theme.tokens.accent, 0.3)
        font.family: block.isCode ? "monospace" : Theme.fontFamily
        font.weight: block.kind === "heading" ? Font.Bold : Font.Normal
        font.pixelSize: block.isCode ? block.baseSize - 1
            : block.kind !== "heading" ? block.baseSize
            : block.baseSize + (block.level === 1 ? 3 : block.level === 2 ? 2 : 1)
    }
}
