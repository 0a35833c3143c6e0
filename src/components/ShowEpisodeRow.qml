pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One episode of a show's list (show page, in-show search, library lists): age, title (with
// search hits), snippet, length, transcript badge and takedown tag, the download button and
// the play button. A tap opens the episode, a long press asks for the row menu, and a swipe from the
// trailing edge reveals Play Next and Save (52 % of the width). The row only draws and reports;
// its owner acts.
Item {
    id: row
    objectName: "ep-" + guid
    property string guid
    property string title
    // Styled text with search hits; "" draws `title` plain.
    property string titleStyled: ""
    // Styled snippet under the title; "" shows none.
    property string snippetStyled: ""
    property string timeLabel
    property string durationLabel
    // The episode's own cover (a show whose episodes carry different images).
    property bool showCover: false
    property string episodeImageUrl
    property string showCoverUrl
    property string transcriptStatus: "none"
    property bool originalOnly: false
    property bool takenDown: false
    property bool divider: false
    property color dividerColor: Theme.alpha(Theme.outlineVariant, 0.3)
    // The episode's fields for its download button (guid, title, audioUrl, durationMs,
    // imageUrl, explicit) and the show it belongs to; null: no download button.
    property var downloadEpisode: null
    property string showId
    property string showTitle
    // Play Next in the swipe actions (hidden without a queue).
    property bool canPlayNext: true
    signal opened()
    signal playRequested()
    signal playNextRequested()
    signal saveRequested()
    signal menuRequested()

    function closeSwipe() { swipe.close() }

    implicitHeight: Math.max(76, textColumn.implicitHeight + 28) + (divider ? 1 : 0)
    clip: true

    RowSwipe {
        id: swipe
        width: row.width
        actionsShare: 0.52
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        pressAndHoldInterval: swipe.longPressMs
        preventStealing: swipe.swiping
        onPressed: mouse => swipe.press(mouse.x, mouse.y)
        onPositionChanged: mouse => swipe.move(mouse.x, mouse.y)
        onReleased: swipe.release()
        onCanceled: swipe.cancel()
        onClicked: {
            if (swipe.tapAllowed())
                row.opened()
        }
        onPressAndHold: {
            if (swipe.swiping || swipe.open)
                return
            swipe.close()
            row.menuRequested()
        }
    }
    // On a desktop the menu also opens by the right button, as context menus do.
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            swipe.close()
            row.menuRequested()
        }
    }

    // The actions come in from the trailing edge beside the content; they are made when a
    // swipe starts, not with every row of a list.
    Repeater {
        model: swipe.offset < 0 ? 1 : 0
        delegate: Row {
            id: actions
            objectName: "ep-actions-" + row.guid
            x: content.x + content.width
            width: swipe.extent
            height: content.height
            Repeater {
                model: row.canPlayNext ? ["playNext", "save"] : ["save"]
                delegate: AbstractButton {
                    id: action
                    required property string modelData
                    objectName: (modelData === "playNext" ? "ep-swipe-play-next-" : "ep-swipe-save-") + row.guid
                    width: actions.width / (row.canPlayNext ? 2 : 1)
                    height: actions.height
                    onClicked: {
                        swipe.close()
                        if (modelData === "playNext")
                            row.playNextRequested()
                        else
                            row.saveRequested()
                    }
                    background: Rectangle {
                        color: action.modelData === "playNext" ? Theme.tokens.accent : Theme.tokens.accentStrong
                        opacity: action.pressed ? 0.85 : 1
                    }
                    contentItem: Column {
                        spacing: 4
                        topPadding: (action.height - implicitHeight) / 2
                        PlayerIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: action.modelData === "playNext" ? "playNext" : "heart"
                            size: 20
                            color: "white"
                        }
                        Label {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: action.width - 8
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: action.modelData === "playNext" ? qsTr("showDetail.playNext") : qsTr("showDetail.fave")
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                }
            }
        }
    }

    Item {
        id: content
        objectName: "ep-slidable-" + row.guid
        x: swipe.offset
        width: row.width
        height: row.height - (row.divider ? 1 : 0)
        Behavior on x {
            enabled: !swipe.swiping
            NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
        }

        Rectangle {
            anchors.fill: parent
            color: touch.pressed && !swipe.swiping ? Theme.alpha(Theme.scheme.onSurface, 0.05) : "transparent"
        }

        // Made only where a show's episodes carry their own images (most rows have none).
        Repeater {
            model: row.showCover ? 1 : 0
            delegate: Item {
                objectName: "ep-cover-" + row.guid
                x: 16
                y: (content.height - height) / 2
                width: 52
                height: 52
                // The show's cover stands in while the episode's image loads and when it fails.
                ShowCover {
                    coverUrl: row.showCoverUrl
                    size: 52
                    radius: 12
                    decodeAtDisplaySize: true
                }
                ShowCover {
                    visible: row.episodeImageUrl.length > 0
                    opacity: imageShown ? 1 : 0
                    coverUrl: row.episodeImageUrl
                    size: 52
                    radius: 12
                    decodeAtDisplaySize: true
                }
            }
        }

        // Native glyphs, as in the catalog's other lists: a list of rows is mostly text, and
        // distance-field text is costly where the GL is software.
        Column {
            id: textColumn
            anchors {
                left: parent.left
                leftMargin: row.showCover ? 16 + 52 + 12 : 16
                right: controls.left
                rightMargin: 12
                verticalCenter: parent.verticalCenter
            }
            spacing: 3
            Label {
                textFormat: Text.PlainText
                objectName: "ep-time-" + row.guid
                renderType: Text.NativeRendering
                visible: row.timeLabel.length > 0
                width: parent.width
                text: row.timeLabel
                font.pixelSize: 12
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            Label {
                objectName: "ep-title-" + row.guid
                renderType: Text.NativeRendering
                width: parent.width
                text: row.titleStyled.length > 0 ? row.titleStyled : row.title
                textFormat: row.titleStyled.length > 0 ? Text.StyledText : Text.PlainText // rich: the search highlighter escapes the title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.scheme.onSurface
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 1.15
            }
            // The snippet and the takedown tag are made only for the rows that show them.
            Repeater {
                model: row.snippetStyled.length > 0 ? 1 : 0
                delegate: Label {
                    objectName: "ep-snippet-" + row.guid
                    renderType: Text.NativeRendering
                    width: textColumn.width
                    text: row.snippetStyled
                    textFormat: Text.StyledText // rich: the search highlighter escapes the snippet
                    font.pixelSize: 13
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Row {
                spacing: 8
                height: Math.max(20, duration.implicitHeight)
                visible: row.durationLabel.length > 0 || badge.shown || row.takenDown
                Label {
                    id: duration
                    textFormat: Text.PlainText
                    objectName: "ep-duration-" + row.guid
                    renderType: Text.NativeRendering
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.durationLabel.length > 0
                    text: row.durationLabel
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                TranscriptBadge {
                    id: badge
                    objectName: "ep-badge-" + row.guid
                    anchors.verticalCenter: parent.verticalCenter
                    status: row.transcriptStatus
                    originalOnly: row.originalOnly
                }
                Repeater {
                    model: row.takenDown ? 1 : 0
                    delegate: Label {
                        textFormat: Text.PlainText
                        objectName: "ep-takedown-" + row.guid
                        renderType: Text.NativeRendering
                        // A repeater's item has no parent while it is made.
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        text: qsTr("takedown.tag")
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.tokens.danger
                    }
                }
            }
        }

        Row {
            id: controls
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 8
            // Rows without a download entry (null) make no button at all.
            Repeater {
                model: row.downloadEpisode !== null ? 1 : 0
                delegate: Item {
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    // The button's own choice, not its shown state: that follows this item and
                    // would keep it hidden once the page had been hidden.
                    visible: cacheButton.cache.available
                    implicitWidth: cacheButton.implicitWidth
                    implicitHeight: cacheButton.implicitHeight
                    EpisodeCacheButton {
                        id: cacheButton
                        objectName: "ep-download-" + row.guid
                        episode: row.downloadEpisode
                        showId: row.showId
                        showTitle: row.showTitle
                        fallbackCoverUrl: row.showCoverUrl
                        size: 40
                        iconSize: 15
                    }
                }
            }
            EpisodePlayButton {
                objectName: "ep-play-" + row.guid
                guid: row.guid
                size: 40
                iconSize: 15
                onPlay: row.playRequested()
            }
        }
    }

    Rectangle {
        visible: row.divider
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 16; rightMargin: 16 }
        height: 1
        color: row.dividerColor
    }
}
