pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The shownote section: cover, title, show line, author, the play / save / download buttons and
// the parsed shownote. The list reports its own offset (the title moves into the bar past 220).
Item {
    id: section
    required property EpisodeDetailController controller

    objectName: "episode-shownote-section"

    Flickable {
        id: list
        objectName: "episode-shownote-list"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 140
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onContentYChanged: section.controller.setShownoteOffset(contentY)
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            x: 20
            width: list.width - 40
            spacing: 14
            topPadding: 12

            ShowCover {
                anchors.horizontalCenter: parent.horizontalCenter
                coverUrl: section.controller.coverUrl
                size: 200
                radius: 22
                decodeAtDisplaySize: true
            }

            DetailLookupText {
                id: titleText
                objectName: "episode-detail-title"
                width: parent.width
                segments: [{ text: section.controller.title }]
                font.pixelSize: 22
                font.weight: Font.Black
                color: Theme.tokens.textPrimary
                onLookup: (word, windowPos) => DetailLookup.lookupInDetail(titleText, word, windowPos)
            }

            Flow {
                width: parent.width
                spacing: 6
                Row {
                    id: showLink
                    objectName: "episode-detail-show"
                    visible: section.controller.showTitle.length > 0
                    spacing: 6
                    ShowCover {
                        anchors.verticalCenter: parent.verticalCenter
                        coverUrl: section.controller.showCoverUrl
                        size: 20
                        radius: 5
                    }
                    Label {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, content.width - 80)
                        text: section.controller.showTitle + " \u203A"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.tokens.textPrimary
                    }
                    TapHandler { onTapped: section.controller.openShow() }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
                Label {
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    height: 20
                    verticalAlignment: Text.AlignVCenter
                    text: (showLink.visible ? "  " : "") + section.controller.metaText
                    font.pixelSize: 12
                    color: Theme.tokens.textSecondary
                }
                Label {
                    id: badge
                    textFormat: Text.PlainText
                    objectName: "episode-transcript-badge"
                    readonly property string status: section.controller.transcriptStatus
                    visible: status.length > 0 && status !== "none"
                    height: 20
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 7
                    rightPadding: 7
                    text: status === "ready" ? qsTr("showDetail.badge.ready")
                        : status === "processing" ? qsTr("showDetail.badge.processing") : qsTr("showDetail.badge.queued")
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    color: status === "ready" ? Theme.tokens.success : Theme.tokens.textSecondary
                    background: Rectangle {
                        radius: 6
                        color: badge.status === "ready" ? Theme.tokens.successSoft : Theme.tokens.badgeNoneBackground
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                objectName: "episode-detail-author"
                visible: section.controller.showAuthor.length > 0
                width: parent.width
                text: App.fill(qsTr("episodeDetail.byAuthor"), { author: section.controller.showAuthor })
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: Theme.tokens.accent
                TapHandler { onTapped: section.controller.openAuthor() }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }

            Row {
                spacing: 14
                EpisodePlayButton {
                    objectName: "episode-detail-play"
                    guid: section.controller.guid
                    size: 56
                    iconSize: 20
                    onPlay: section.controller.play()
                }
                EpisodeFaveButton {
                    size: 56
                    faved: section.controller.faved
                    onToggled: section.controller.toggleFave()
                }
                EpisodeCacheButton {
                    episode: section.controller.episodeRecord
                    showId: section.controller.showId
                    showTitle: section.controller.showTitle
                    fallbackCoverUrl: section.controller.showCoverUrl
                    size: 56
                    iconSize: 22
                }
            }

            Repeater {
                model: section.controller.shownote
                delegate: Row {
                    id: block
                    required property var modelData
                    width: content.width
                    spacing: 0
                    Label {
                        id: bullet
                        textFormat: Text.PlainText
                        visible: block.modelData.bullet
                        text: "\u2022  "
                        font.pixelSize: 15
                        color: Theme.tokens.textPrimary
                    }
                    DetailLookupText {
                        id: blockText
                        width: content.width - (bullet.visible ? bullet.width : 0)
                        segments: block.modelData.segments
                        font.pixelSize: 15
                        color: Theme.tokens.textPrimary
                        onLookup: (word, windowPos) => DetailLookup.lookupInDetail(blockText, word, windowPos)
                        onLinkTapped: (url) => section.controller.openLink(url)
                    }
                }
            }
        }
    }

    // While waiting for subtitles: the aligning chip above the bottom edge.
    Rectangle {
        objectName: "aligning-chip"
        visible: section.controller.showAligningChip
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 16 }
        width: chipText.implicitWidth + 28
        height: 32
        radius: 16
        color: Theme.tokens.surface
        border.color: Theme.tokens.separator
        Label {
            id: chipText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("subtitle.aligning")
            font.pixelSize: 12
            color: Theme.tokens.textSecondary
        }
    }
}
