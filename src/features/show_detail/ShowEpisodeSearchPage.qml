pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The search through one show's episodes ("/show/episode-search", argument: the show page's
// controller). On wide windows the page has its own field; on narrow ones the shell's bottom
// bar drives the same controller.
Item {
    id: page
    objectName: "show-episode-search-page"
    property var route
    property string pageName
    // Tab pages get their tab and argument through the route.
    property var argument: route ? route.pageProperties.argument : null
    property int navId: route && route.pageProperties.navId ? route.pageProperties.navId : 1
    readonly property ShowEpisodeSearchController controller: SearchScreens.createEpisodeSearch(page.argument, page.navId, page)
    readonly property bool wide: App.metrics.wide
    readonly property real bottomSpace: wide ? 24 : 12 + App.metrics.bottomInset + 64 + 16

    // The rows act like the show page's: open, play, play next, save.
    readonly property ShowEpisodeActions actions: page.controller ? ShowScreens.createEpisodeActions(page.controller.show, page.navId, page) : null
    readonly property TranscriptBadgeSource badges: ShowScreens.transcriptBadges

    function openRowMenu(rowItem, guid) {
        page.rowMenuItems = [{ id: "playNext", icon: "playNext", label: qsTr("showDetail.playNext") },
                             { id: "save", icon: "heart", label: qsTr("showDetail.fave") }]
        Dialogs.showAdaptivePopover(rowItem, rowMenu, 240,
            { alwaysAnchor: true, shrinkWrapWidth: true, backgroundColor: Theme.tokens.surface },
            result => {
                if (result === "playNext")
                    page.actions.playNext(guid, rowItem)
                else if (result === "save")
                    page.actions.save(guid, rowItem)
            })
    }
    property var rowMenuItems: []
    // qmllint disable unqualified
    Component {
        id: rowMenu
        RowActionMenu { menuWidth: 240; items: page.rowMenuItems }
    }
    // qmllint enable unqualified

    Binding {
        target: page.controller
        property: "highlightColor"
        value: Theme.tokens.accent.toString()
        when: page.controller !== null
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }

    AdaptiveContentWidth {
        anchors.fill: parent
        Item {
            anchors.fill: parent

            SearchFieldBar {
                id: pageField
                objectName: "show-episode-search-field"
                visible: page.wide
                enabled: page.wide
                controller: page.controller
                hintText: qsTr("showEpisodeSearch.placeholder")
                autofocus: page.wide
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                height: page.wide ? 48 : 0
                onCloseRequested: {
                    const nav = LayoutRules.navigatorOf(page)
                    if (nav)
                        nav.maybePop()
                }
            }

            Item {
                id: body
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                          top: page.wide ? pageField.bottom : parent.top }
                AppLoadingState {
                    objectName: "show-episode-search-loading"
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.body === "loading"
                }
                AppEmptyState {
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.body === "empty"
                    objectName: "show-episode-search-empty"
                    icon: "\u2315"
                    message: qsTr("showEpisodeSearch.empty")
                }
                Label {
                    id: countLine
                    textFormat: Text.PlainText
                    objectName: "show-episode-search-count"
                    visible: list.visible
                    anchors { left: parent.left; right: parent.right; top: parent.top
                              leftMargin: 16; rightMargin: 16; topMargin: 12 }
                    text: page.controller ? App.fill(qsTr("showEpisodeSearch.count"), { count: page.controller.hitCount }) : ""
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
                ListView {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                              top: countLine.bottom }
                    visible: page.controller !== null && page.controller.body === "results"
                    id: list
                    objectName: "show-episode-search-list"
                    clip: true
                    topMargin: 6
                    bottomMargin: page.bottomSpace
                    leftMargin: 16
                    rightMargin: 16
                    boundsBehavior: Flickable.StopAtBounds
                    onMovementStarted: forceActiveFocus() // dragging the list puts the keyboard away
                    model: page.controller.hitRows
                    // The show page's own rows, with the hits marked and the snippet.
                    delegate: ShowEpisodeRow {
                        id: hitRow
                        required property int index
                        required property var model
                        readonly property ShowDetailController detail: page.controller.show
                        width: list.width - 32
                        guid: model.guid
                        title: model.title
                        titleStyled: model.titleHtml
                        snippetStyled: model.snippetHtml
                        episodeImageUrl: model.episodeImageUrl
                        takenDown: model.takenDown
                        timeLabel: page.actions && model.publishedAt ? page.actions.timeLabel(model.publishedAt) : ""
                        durationLabel: page.actions ? page.actions.durationLabel(model.durationMs) : ""
                        showCover: detail ? detail.showEpisodeCovers : false
                        showCoverUrl: detail ? detail.coverUrl : ""
                        transcriptStatus: detail ? (page.badges.revision, page.badges.statusName(detail.showId, guid)) : "none"
                        originalOnly: detail ? (page.badges.revision, page.badges.originalOnly(detail.showId, guid)) : false
                        divider: index < list.count - 1
                        canPlayNext: page.actions ? page.actions.canPlayNext : false
                        showId: detail ? detail.showId : ""
                        showTitle: detail ? detail.title : ""
                        downloadEpisode: ({ guid: model.guid, title: model.title, audioUrl: model.audioUrl,
                            durationMs: model.durationMs, imageUrl: model.episodeImageUrl, explicit: model.explicit })
                        onOpened: page.actions.open(guid)
                        onPlayRequested: page.actions.play(guid)
                        onPlayNextRequested: page.actions.playNext(guid, hitRow)
                        onSaveRequested: page.actions.save(guid, hitRow)
                        onMenuRequested: page.openRowMenu(hitRow, guid)
                        Component.onCompleted: {
                            if (detail)
                                detail.requestStatus(guid)
                        }
                    }
                }
            }
        }
    }

}
