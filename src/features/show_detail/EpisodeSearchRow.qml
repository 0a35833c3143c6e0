import QtQuick
import QtQuick.Controls
import Merlowave

// One hit of the in-show search: cover, the title with the query's words marked, the date and
// length, and the shownote snippet around the first marked word.
Item {
    id: row
    objectName: "episode-search-row"
    required property string titleHtml
    required property string snippetHtml
    required property bool hasSnippet
    required property string meta
    property string coverUrl
    property bool showCover: true
    property bool divider: true
    property color dividerColor: Theme.alpha(Theme.tokens.separator, 0.3)
    signal tapped()

    implicitHeight: Math.max(column.implicitHeight, showCover ? 56 : 0) + 24
    Accessible.role: Accessible.Button
    Accessible.onPressAction: row.tapped()

    Rectangle {
        anchors.fill: parent
        color: Theme.scheme.onSurface
        opacity: tap.pressed ? 0.08 : 0
    }
    ShowCover {
        id: cover
        visible: row.showCover
        anchors { left: parent.left; top: parent.top; topMargin: 12 }
        coverUrl: row.coverUrl
        size: row.showCover ? 56 : 0
        radius: 12
        decodeAtDisplaySize: true
    }
    Column {
        id: column
        anchors { left: row.showCover ? cover.right : parent.left; leftMargin: row.showCover ? 12 : 0
                  right: parent.right; top: parent.top; topMargin: 12 }
        spacing: 4
        Text {
            objectName: "episode-search-row-title"
            width: parent.width
            text: row.titleHtml
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
        Text {
            width: parent.width
            visible: row.meta.length > 0
            text: row.meta
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        Text {
            objectName: "episode-search-row-snippet"
            width: parent.width
            visible: row.hasSnippet
            text: row.snippetHtml
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: 13
            lineHeight: 1.3
            color: Theme.secondaryText
        }
    }
    Rectangle {
        visible: row.divider
        anchors { left: column.left; right: parent.right; bottom: parent.bottom }
        height: 0.5
        color: row.dividerColor
    }
    TapHandler { id: tap; onTapped: row.tapped() }
}
