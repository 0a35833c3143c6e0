import QtQuick
import QtQuick.Controls
import Merlowave

// One show ("/show", argument: the show id): header with cover, title, author and chips, the
// summary, the network notice, the episodes header with Play All and the sort order, then the
// episode rows (lazily built, 100 more near the end). States come from ShowDetailPageController.
Item {
    id: page
    objectName: "show-detail-page"
    property NavRoute route
    // The tab route's argument, read once from the route.
    readonly property var routeProperties: route ? route.pageProperties : ({})
    readonly property var argument: routeProperties.argument

    readonly property ShowDetailPageController pageController: ShowScreens.createShowDetailPage(argument, routeProperties.navId, page)
    readonly property ShowDetailController controller: pageController.detail
    readonly property ShowEpisodeActions actions: pageController.actions
    readonly property TranscriptBadgeSource badges: ShowScreens.transcriptBadges
    readonly property real columnWidth: Math.min(width, 700)
    signal closeSwipes()

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }

    // After the first frame the shell can find this page's controller by its route.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            if (page.route)
                ShowScreens.showDetails.registerController(page.route, page.controller)
        }
    }
    Component.onDestruction: {
        if (page.route)
            ShowScreens.showDetails.unregisterController(page.route, page.controller)
    }

    readonly property ShowModerationState moderation: LinkScreens.createModerationState(controller.showId, "", page)
    CatalogActions {
        id: pageFlows
        onLangTagSaved: page.controller.reload()
    }
    function openMenu(caller) {
        // Share unless the show is taken down, then feedback (left out in minor mode).
        const entries = page.pageController.menuEntries
        let feedback = false
        for (let i = 0; i < entries.length; ++i)
            feedback = feedback || entries[i] === "feedback"
        const shareable = !page.moderation.takenDown && LinkScreens.showLink(page.controller.showId) !== ""
        const items = LinkScreens.pageMenuRows(shareable, feedback, false, false)
        if (items.length === 0)
            return
        page.menuItems = items
        Dialogs.showAdaptivePopover(caller, pageMenu, 220,
            { alwaysAnchor: true, shrinkWrapWidth: true, backgroundColor: Theme.tokens.surface },
            result => {
                if (result === "share")
                    pageFlows.share(caller, LinkScreens.showLink(page.controller.showId))
                else if (result)
                    page.pageController.chooseMenuEntry(result)
            })
    }
    property var menuItems: []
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
        id: pageMenu
        RowActionMenu { menuWidth: 220; items: page.menuItems }
    }
    Component {
        id: rowMenu
        RowActionMenu { menuWidth: 240; items: page.rowMenuItems }
    }
    // qmllint enable unqualified

    PageBackBar {
        id: bar
        z: 2
        title: page.controller.title
        showTitle: page.pageController.scrolled
    }
    // In the bar's trailing place (the bar keeps 44 px for it).
    CircleNavButton {
        id: more
        objectName: "show-detail-menu"
        z: 3
        anchors { right: parent.right; rightMargin: 10; verticalCenter: bar.verticalCenter }
        icon: "\u22EF"
        tooltip: qsTr("a11y.moreControls")
        onPressed: page.openMenu(more)
    }

    AppLoadingState {
        objectName: "show-detail-loading"
        anchors { fill: parent; topMargin: bar.height }
        visible: page.pageController.body === "loading"
    }
    AppErrorState {
        objectName: "show-detail-error"
        anchors { fill: parent; topMargin: bar.height }
        visible: page.pageController.body === "error"
        message: page.controller.error
        onRetry: page.controller.reload()
    }

    ListView {
        id: list
        objectName: "show-detail-list"
        visible: page.pageController.body === "loaded"
        anchors { top: bar.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: page.columnWidth
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Scrolls even when short, like every page.
        flickableDirection: Flickable.VerticalFlick
        // Rows scrolled out are kept and handed the next episode instead of being made anew.
        reuseItems: true
        cacheBuffer: 400
        model: page.controller.episodeRows
        onMovementStarted: page.closeSwipes()
        // The list grows its header upwards, past the top of the view, when the header gets
        // taller above laid-out rows (the summary laid out a polish late or expanded, the
        // network notice shown): while the page is at its top, keep it there.
        property bool atTop: true
        onOriginYChanged: if (atTop) contentY = originY
        onContentYChanged: {
            atTop = contentY <= originY + 0.5
            report()
        }
        onContentHeightChanged: report()
        onHeightChanged: report()
        function report() {
            if (!visible)
                return
            const offset = contentY - originY
            page.pageController.scrollChanged(offset, contentHeight - offset - height)
        }
        ScrollBar.vertical: ScrollBar { }

        // The list's parts are made by the view; they read the page's ids.
        // qmllint disable unqualified
        header: Column {
            width: list.width
            ShowHeader {
                width: parent.width
                controller: page.controller
                pageController: page.pageController
                moderation: page.moderation
                flows: pageFlows
            }
            Item {
                width: parent.width
                height: summary.implicitHeight + 12
                visible: page.controller.displaySummary.length > 0
                Column {
                    id: summary
                    x: 20
                    width: parent.width - 40
                    spacing: 4
                    SummaryLookupText {
                        id: summaryText
                        objectName: "show-summary"
                        width: parent.width
                        text: page.controller.displaySummary
                        expanded: page.controller.summaryExpanded
                        followLinks: true
                        font: Qt.font({ family: Theme.fontFamily, pixelSize: 14 })
                        color: Theme.secondaryText
                        onLookup: (word, windowPos) => DetailLookup.lookupInDetail(summaryText, word, windowPos)
                        onLinkTapped: url => DetailLookup.openLink(url)
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "show-summary-toggle"
                        text: page.controller.summaryExpanded ? qsTr("showDetail.collapse") : qsTr("showDetail.expand")
                        color: Theme.tokens.accent
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        TapHandler { onTapped: page.controller.toggleSummary() }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                }
            }
            Item {
                width: parent.width
                height: notice.height + 12
                visible: page.pageController.networkNoticeVisible
                Rectangle {
                    id: notice
                    objectName: "show-network-notice"
                    x: 20
                    width: parent.width - 40
                    height: noticeRow.implicitHeight + 20
                    radius: 12
                    color: Theme.tokens.dangerSoft
                    Row {
                        id: noticeRow
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        PlayerIcon { name: "wifiOff"; size: 18; color: Theme.tokens.danger; anchors.verticalCenter: parent.verticalCenter }
                        Label {
                            textFormat: Text.PlainText
                            width: notice.width - 24 - 28
                            text: qsTr("showDetail.networkRestricted")
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.tokens.danger
                        }
                    }
                }
            }
            EpisodesHeader {
                width: parent.width
                controller: page.controller
                pageController: page.pageController
            }
        }

        delegate: ShowEpisodeRow {
            id: episodeRow
            required property int index
            required property var model
            width: list.width
            guid: model.guid
            title: model.title
            episodeImageUrl: model.episodeImageUrl
            takenDown: model.takenDown
            timeLabel: page.actions.timeLabel(model.publishedAt)
            durationLabel: page.actions.durationLabel(model.durationMs)
            showCover: page.controller.showEpisodeCovers
            showCoverUrl: page.controller.coverUrl
            transcriptStatus: (page.badges.revision, page.badges.statusName(page.controller.showId, guid))
            originalOnly: (page.badges.revision, page.badges.originalOnly(page.controller.showId, guid))
            divider: index < list.count - 1
            canPlayNext: page.actions.canPlayNext
            showId: page.controller.showId
            showTitle: page.controller.title
            downloadEpisode: ({ guid: model.guid, title: model.title, audioUrl: model.audioUrl,
                durationMs: model.durationMs, imageUrl: model.episodeImageUrl, explicit: model.explicit })
            onOpened: page.actions.open(guid)
            onPlayRequested: page.actions.play(guid)
            onPlayNextRequested: page.actions.playNext(guid, episodeRow)
            onSaveRequested: page.actions.save(guid, episodeRow)
            onMenuRequested: page.openRowMenu(episodeRow, guid)
            Component.onCompleted: page.controller.requestStatus(guid)
            // A kept row is out of the list until it shows another episode: hidden, so that
            // its old element keys are not found, and with its swipe closed.
            ListView.onPooled: {
                episodeRow.closeSwipe()
                episodeRow.visible = false
            }
            ListView.onReused: {
                episodeRow.visible = true
                page.controller.requestStatus(guid)
            }
            Connections {
                target: page
                function onCloseSwipes() { episodeRow.closeSwipe() }
            }
        }

        footer: Column {
            width: list.width
            AppLoadingState {
                objectName: "show-episodes-loading"
                width: parent.width
                height: 160
                visible: page.pageController.episodesState === "loading"
            }
            AppEmptyState {
                objectName: "show-episodes-empty"
                width: parent.width
                visible: page.pageController.episodesState === "empty"
                icon: "\u266B"
                message: qsTr("showDetail.episodesEmpty")
            }
            Column {
                width: parent.width
                visible: page.pageController.episodesState === "error"
                AppEmptyState {
                    objectName: "show-episodes-error"
                    width: parent.width
                    icon: "\u26A0"
                    message: page.controller.episodesError
                }
                AppButton {
                    objectName: "show-episodes-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: qsTr("showDetail.episodesRetry")
                    onClicked: page.controller.retry()
                }
            }
            // Room for the mini player and the tab bar under the last row.
            Item { width: 1; height: App.metrics.bottomInset + 140 }
        }
        // qmllint enable unqualified
    }
}
