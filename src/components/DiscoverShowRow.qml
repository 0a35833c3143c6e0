import QtQuick
import QtQuick.Controls
import Merlowave

// A show row of the discover charts and the search results: cover, title over author, and
// the level badge at the end when the show has one. One tap target; the text column starts
// at `textInset` (82), where the dividers under these rows begin.
Item {
    id: row
    objectName: "discover-show-row"
    property string title
    property string subtitle
    property string coverUrl
    property string level
    // The press and hover ink. In a rounded card the first and last rows round its top or
    // bottom corners to the card's, since clipping cuts only to the card's square bounds.
    property real inkRadius: 0
    property bool inkRoundTop: false
    property bool inkRoundBottom: false
    readonly property bool hasLevel: CatalogElements.hasLevel(row.level)
    readonly property real textInset: 16 + 54 + 12
    signal tapped()

    implicitWidth: 360
    implicitHeight: 54 + 22
    Accessible.role: Accessible.Button
    Accessible.name: row.title
    Accessible.description: row.subtitle
    Accessible.onPressAction: row.tapped()

    Item {
        objectName: "discover-show-row-ink"
        anchors.fill: parent
        clip: row.inkRadius > 0
        opacity: tap.pressed ? 0.1 : hover.hovered ? 0.04 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
        Rectangle {
            readonly property real over: row.inkRadius
            y: row.inkRoundTop ? 0 : -over
            width: parent.width
            height: parent.height + (row.inkRoundTop ? 0 : over) + (row.inkRoundBottom ? 0 : over)
            radius: row.inkRadius
            color: Theme.scheme.onSurface
        }
    }
    ShowCover {
        id: cover
        objectName: "discover-show-row-cover"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        coverUrl: row.coverUrl
        size: 54
        radius: 13
    }
    Column {
        id: texts
        objectName: "discover-show-row-texts"
        anchors.left: cover.right
        anchors.leftMargin: 12
        anchors.right: row.hasLevel ? badge.left : parent.right
        anchors.rightMargin: row.hasLevel ? 10 : 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label {
            objectName: "discover-show-row-title"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            renderType: Text.NativeRendering
            maximumLineCount: 1
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: 700
            color: Theme.scheme.onSurface
        }
        Label {
            objectName: "discover-show-row-subtitle"
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            renderType: Text.NativeRendering
            maximumLineCount: 1
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }
    CefrBadge {
        id: badge
        objectName: "discover-show-row-badge"
        visible: row.hasLevel
        level: row.level
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
    }
    TapHandler {
        id: tap
        onTapped: row.tapped()
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
}
