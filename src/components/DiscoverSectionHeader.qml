import QtQuick
import QtQuick.Controls
import Merlowave

// A section title of the discover page and of a show's episode list; callers add the insets.
Label {
    id: header
    objectName: "discover-section-header"
    property string title
    text: header.title
    textFormat: Text.PlainText
    renderType: Text.NativeRendering
    horizontalAlignment: Text.AlignLeft
    elide: Text.ElideRight
    maximumLineCount: 1
    font.family: Theme.fontFamily
    font.pixelSize: 22
    font.weight: 800
    font.letterSpacing: -0.2
    color: Theme.scheme.onSurface
    Accessible.role: Accessible.Heading
}
