import QtQuick
import QtQuick.Controls
import Merlowave

// Components below read the page through its id, which the engine resolves inside components
// but the linter does not follow.
// qmllint disable unqualified

// Back bar, section tabs, the pager of the three sections and the player bar.
Item {
    id: layout
    required property EpisodeDetailController controller

    objectName: "episode-merged-page"

    Item {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        width: App.metrics.wide ? parent.width : Math.min(700, parent.width)
        height: parent.height

        PageBackBar {
            id: backBar
            width: parent.width
            title: layout.controller.title
            showTitle: layout.controller.barShowsTitle
            trailing: Component {
                CircleNavButton {
                    id: menuButton
                    objectName: "episode-detail-menu"
                    icon: "\u22EF"
                    tooltip: qsTr("episodeDetail.moreOptions")
                    onPressed: {
                        const rows = layout.controller.menuRows
                        if (rows.length === 0)
                            return
                        layout.menuAnchor = menuButton
                        layout.menuItems = rows.map(r => ({ id: r.key, label: r.label,
                            icon: r.key === "share" ? "share" : r.key === "feedback" ? "feedback"
                                : layout.moderation.takenDown ? "uTurn" : "eyeSlash" }))
                        Dialogs.showAdaptivePopover(menuButton, menuBody, 220,
                            { alwaysAnchor: true, shrinkWrapWidth: true, backgroundColor: Theme.tokens.surface },
                            function(key) { if (key) layout.controller.runMenuRow(key) })
                    }
                }
            }
        }

        EpisodeSectionTabs {
            id: tabs
            anchors.top: backBar.bottom
            width: parent.width
            controller: layout.controller
            pagePosition: pager.width > 0 ? pager.contentX / pager.width : layout.controller.section
        }

        ListView {
            id: pager
            objectName: "episode-section-pager"
            anchors { top: tabs.bottom; bottom: bar.top; left: parent.left; right: parent.right }
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            interactive: true
            clip: true
            model: 3
            cacheBuffer: width * 3
            currentIndex: layout.controller.section
            highlightMoveDuration: 0
            delegate: Loader {
                id: sectionLoader
                required property int index
                width: pager.width
                height: pager.height
                // A page out of the pager's view is hidden, so that what it shows holds still
                // (a hidden subtitle list stops following playback and catches up when shown).
                visible: sectionLoader.x + sectionLoader.width > pager.contentX
                         && sectionLoader.x < pager.contentX + pager.width
                sourceComponent: index === 0 ? shownote : index === 1 ? subtitles : notes
            }
            onMovementEnded: layout.controller.swipedToSection(pager.indexAt(pager.contentX + pager.width / 2, 0))
            Component.onCompleted: pager.positionViewAtIndex(layout.controller.section, ListView.Beginning)
            // A resize keeps the section in view (the old offset pointed between pages, and the
            // tabs then marked another section).
            onWidthChanged: if (!slide.running && !moving) pager.positionViewAtIndex(layout.controller.section, ListView.Beginning)

            NumberAnimation {
                id: slide
                target: pager
                property: "contentX"
            }
        }

        Connections {
            target: layout.controller
            function onPagerMoveRequested(index, durationMs, slow) {
                slide.stop()
                if (durationMs <= 0) {
                    pager.positionViewAtIndex(index, ListView.Beginning)
                    return
                }
                slide.to = index * pager.width
                slide.duration = durationMs
                slide.easing.type = slow ? Easing.InOutCubic : Easing.OutCubic
                slide.start()
            }
        }

        PaneControlBar {
            id: bar
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            guid: layout.controller.guid
            trailing: layout.controller.barHasToggle ? toggle : null
        }
    }

    Component {
        id: toggle
        PlayerExpandToggle {}
    }

    Component {
        id: shownote
        EpisodeShownoteSection { controller: layout.controller }
    }
    Component {
        id: subtitles
        EpisodeSubtitleSection {
            controller: layout.controller
            onPlayRequested: layout.controller.play()
        }
    }
    Component {
        id: notes
        EpisodeNotesSection { controller: layout.controller }
    }

    Component {
        id: menuBody
        RowActionMenu { menuWidth: 220; items: layout.menuItems }
    }
    property var menuItems: []
    property Item menuAnchor: null
    readonly property ShowModerationState moderation:
        LinkScreens.createModerationState(controller.showId, controller.guid, layout)
    CatalogActions { id: flows }
    // The menu's share and takedown rows come back here to open anchored at the menu button.
    Connections {
        target: LinkScreens.episodeRequests()
        enabled: layout.visible
        function onEpisodeShareRequested(showId, rssGuid, link) {
            if (showId === layout.controller.showId && rssGuid === layout.controller.guid)
                flows.share(layout.menuAnchor || layout, link)
        }
        function onEpisodeTakedownRequested(showId, rssGuid, title, restore) {
            if (showId !== layout.controller.showId || rssGuid !== layout.controller.guid)
                return
            if (restore)
                flows.restore(layout.menuAnchor || layout, "episode", showId, rssGuid)
            else
                flows.takedown(layout.menuAnchor || layout, "episode", showId, rssGuid, title)
        }
    }
}
