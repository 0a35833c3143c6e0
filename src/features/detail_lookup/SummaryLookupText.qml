pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// A long summary as tap-to-look-up paragraphs; collapsed, it fits `maxLines` lines and ends in
// "…" where text was left out.
Item {
    id: summary
    objectName: "summary-lookup-text"
    property string text
    property bool expanded: false
    property int maxLines: 2
    property font font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
    property color color: Theme.scheme.onSurface
    readonly property bool truncated: layout.truncated
    // Web addresses in the text become links (http and https only) that raise linkTapped.
    property bool followLinks: false
    signal lookup(string word, point windowPos)
    signal linkTapped(string url)

    implicitHeight: column.implicitHeight

    SummaryLookupLayout {
        id: layout
        text: summary.text
        expanded: summary.expanded
        maxLines: summary.maxLines
        font: summary.font
        width: summary.width
    }
    Column {
        id: column
        width: summary.width
        spacing: summary.expanded ? 4 : 0
        bottomPadding: summary.expanded ? 4 : 0
        Repeater {
            model: layout.paragraphs
            DetailLookupText {
                required property var modelData
                width: column.width
                segments: summary.followLinks ? modelData.segments : [{ text: modelData.text }]
                maxLines: modelData.lines
                font: summary.font
                color: summary.color
                onLookup: (word, windowPos) => summary.lookup(word, windowPos)
                onLinkTapped: url => summary.linkTapped(url)
            }
        }
    }
}
