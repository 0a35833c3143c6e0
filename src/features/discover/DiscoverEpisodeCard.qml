import QtQuick
import QtQuick.Controls
import Merlowave

// One picked episode: cover, show title, episode title (two lines) and the meta line, with
// the play button at the end. A tap anywhere but the button opens the episode page.
Item {
    id: card
    objectName: "discover-episode-card"
    property string showTitle
    property string title
    property string coverUrl
    property string level
    property string meta
    property string guid
    property real showLine: 16
    property real titleLine: 18
    property real metaLine: 16
    signal opened()
    signal played()

    Accessible.role: Accessible.Button
    Accessible.name: card.title
    Accessible.description: card.showTitle
    Accessible.onPressAction: card.opened()

    Rectangle {
        anchors.fill: parent
        color: Theme.scheme.onSurface
        opacity: tap.pressed ? 0.08 : hover.hovered ? 0.04 : 0
        radius: 12
    }
    HoverHandler { id: hover }
    TapHandler { id: tap; onTapped: card.opened() }

    ShowCover {
        id: cover
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        coverUrl: card.coverUrl
        size: 52
        radius: 12
        decodeAtDisplaySize: true
    }
    Column {
        id: texts
        anchors {
            left: cover.right; leftMargin: 12
            right: playButton.left; rightMargin: 12
            verticalCenter: parent.verticalCenter
        }
        Label {
            textFormat: Text.PlainText
            objectName: "discover-episode-card-show"
            width: parent.width
            text: card.showTitle
            font.pixelSize: 11
            font.weight: 700
            color: Theme.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
            lineHeightMode: Text.FixedHeight
            lineHeight: card.showLine
        }
        Item { width: 1; height: 2 }
        Label {
            textFormat: Text.PlainText
            objectName: "discover-episode-card-title"
            width: parent.width
            text: card.title
            font.pixelSize: 14
            font.weight: 700
            color: Theme.scheme.onSurface
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            lineHeightMode: Text.FixedHeight
            lineHeight: card.titleLine
        }
        Item { width: 1; height: 6 }
        Row {
            width: parent.width
            height: card.metaLine
            spacing: 6
            CefrBadge {
                id: badge
                anchors.verticalCenter: parent.verticalCenter
                visible: CatalogElements.hasLevel(card.level)
                level: card.level
            }
            Label {
                textFormat: Text.PlainText
                objectName: "discover-episode-card-meta"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (badge.visible ? badge.width + 6 : 0)
                text: card.meta
                font.pixelSize: 12
                color: Theme.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
    EpisodePlayButton {
        id: playButton
        objectName: "discover-episode-card-play"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        guid: card.guid
        size: 40
        iconSize: 15
        onPlay: card.played()
    }
}
