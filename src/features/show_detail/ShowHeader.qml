import QtQuick
import QtQuick.Controls
import Merlowave

// The show page's header: cover, title (words tap to look up), "by author" (opens the
// author's page) and the chips: CEFR level and Follow.
Item {
    id: header
    objectName: "show-header"
    property ShowDetailController controller
    property ShowDetailPageController pageController
    // The developer buttons' state and flows; none: only the CEFR chip and Follow.
    property ShowModerationState moderation: null
    property CatalogActions flows: null

    implicitHeight: Math.max(cover.height, column.implicitHeight) + 28

    ShowCover {
        id: cover
        x: 20
        y: 12
        coverUrl: header.controller.coverUrl
        size: 112
        radius: 24
        decodeAtDisplaySize: true
    }
    Column {
        id: column
        x: cover.x + cover.width + 16
        y: 12
        width: Math.max(0, header.width - x - 20)
        spacing: 6
        DetailLookupText {
            id: titleText
            objectName: "show-title"
            width: parent.width
            segments: [{ text: header.controller.title }]
            font.family: Theme.fontFamily
            font.pixelSize: 22
            font.weight: Font.Bold
            onLookup: (word, windowPos) => DetailLookup.lookupInDetail(titleText, word, windowPos)
        }
        Label {
            textFormat: Text.PlainText
            objectName: "show-author"
            visible: header.controller.author.length > 0
            width: parent.width
            text: App.fill(qsTr("episodeDetail.byAuthor"), { author: header.controller.author })
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 14
            color: Theme.tokens.accent
            TapHandler { onTapped: header.pageController.openAuthor() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        Item { width: 1; height: 2 }
        Flow {
            width: parent.width
            spacing: 8
            Rectangle {
                objectName: "show-cefr-chip"
                visible: CatalogElements.hasLevel(header.controller.cefrLevel)
                width: level.implicitWidth + 20
                height: 32
                radius: 16
                color: Theme.tokens.accentSoft
                Label {
                    id: level
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: CatalogElements.badgeText(header.controller.cefrLevel)
                    font.pixelSize: 12
                    font.weight: Font.Black
                    font.letterSpacing: 0.4
                    color: Theme.tokens.accentStrong
                }
            }
            AbstractButton {
                id: follow
                objectName: "show-follow"
                readonly property bool faved: header.controller.isFaved
                enabled: !header.controller.faveBusy
                height: 32
                width: followRow.implicitWidth + 28
                hoverEnabled: true
                onClicked: header.controller.toggleFollow()
                background: Rectangle {
                    radius: 16
                    color: follow.faved ? "transparent" : Theme.tokens.accent
                    border.width: follow.faved ? 1 : 0
                    border.color: Theme.tokens.accent
                    opacity: follow.enabled ? (follow.pressed ? 0.8 : 1) : 0.5
                }
                contentItem: Item {
                    Row {
                        id: followRow
                        anchors.centerIn: parent
                        spacing: 5
                        PlayerIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: follow.faved ? "check" : "plus"
                            size: 14
                            color: follow.faved ? Theme.tokens.accent : "white"
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "show-follow-label"
                            anchors.verticalCenter: parent.verticalCenter
                            text: follow.faved ? qsTr("showDetail.following") : qsTr("showDetail.follow")
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: follow.faved ? Theme.tokens.accent : "white"
                        }
                    }
                }
            }
            ShowDevButton {
                id: langTag
                objectName: "show-lang-tag"
                visible: header.moderation !== null && header.moderation.langTagVisible
                iconName: "language"
                label: qsTr("devMode.langTag")
                onClicked: header.flows.openLangTag(langTag, header.controller.showId)
            }
            ShowDevButton {
                id: daiTag
                objectName: "show-dai-tag"
                visible: header.moderation !== null && header.moderation.daiTagVisible
                iconName: "waveform"
                label: qsTr("devMode.daiTag")
                onClicked: header.flows.openDaiTag(daiTag, header.controller.showId)
            }
            ShowDevButton {
                id: takedown
                objectName: "show-takedown"
                visible: header.moderation !== null && header.moderation.takedownVisible
                readonly property bool taken: header.moderation !== null && header.moderation.takenDown
                iconName: taken ? "uTurn" : "eyeSlash"
                label: taken ? qsTr("takedown.restore") : qsTr("takedown.action")
                onClicked: {
                    if (takedown.taken)
                        header.flows.restore(takedown, "show", header.controller.showId, "")
                    else
                        header.flows.takedown(takedown, "show", header.controller.showId, "", "")
                }
            }
        }
    }
}
