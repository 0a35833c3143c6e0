pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The Shows sub-tab: the strip of followed shows above the merged timeline. Pull to refresh;
// 30 more rows whenever a list comes within 400 px of its end.
Item {
    id: tab
    objectName: "mine-shows-tab"
    required property MineTimelineController timeline
    property var shell
    readonly property real stripHeight: 96

    function scrollToTop() { flick.contentY = flick.originY }
    function nearEnd(extent, position, size) { return Math.max(0, extent - position - size) < 400 }

    Flickable {
        id: flick
        objectName: "mine-shows-scroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: Math.max(body.implicitHeight, height + 1)
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < originY - 64) tab.timeline.refresh()
        onContentYChanged: {
            if (tab.nearEnd(contentHeight, contentY, height))
                tab.timeline.showMore()
            if (tab.shell && !App.metrics.wide)
                tab.shell.visibility.handleScroll(flick, true, contentY - originY)
        }

        Column {
            id: body
            width: flick.width

            Item {
                id: strip
                objectName: "mine-follows-strip"
                width: parent.width
                height: tab.timeline.stripState === MineTimelineController.StripNothing ? 0 : tab.stripHeight
                visible: height > 0

                Flickable {
                    id: stripFlick
                    anchors.fill: parent
                    visible: tab.timeline.stripState === MineTimelineController.StripList
                    contentWidth: stripRow.width + 32
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    onContentXChanged: if (tab.nearEnd(contentWidth, contentX, width)) tab.timeline.showMore()
                    Row {
                        id: stripRow
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Rectangle {
                            objectName: "mine-all-follows"
                            width: 44
                            height: 66
                            radius: 14
                            color: "transparent"
                            border.color: Theme.outlineVariant
                            border.width: 1
                            Column {
                                anchors.centerIn: parent
                                spacing: 2
                                Label {
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: "\u203A"
                                    font.pixelSize: 20
                                    color: Theme.tokens.textPrimary
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: qsTr("discover.mine.allFollows")
                                    font.pixelSize: 11
                                    color: Theme.secondaryText
                                }
                            }
                            TapHandler { onTapped: tab.timeline.openFollowedShows() }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                        }
                        Repeater {
                            model: tab.timeline.followRows
                            delegate: Rectangle {
                                id: followCover
                                required property string showId
                                required property string title
                                required property string coverUrl
                                readonly property bool selected: tab.timeline.showFilter === showId
                                objectName: "mine-follow-" + showId
                                width: 66
                                height: 66
                                radius: 16
                                color: "transparent"
                                border.width: 2
                                border.color: selected ? Theme.scheme.primary : "transparent"
                                opacity: tab.timeline.showFilter !== "" && !selected ? 0.45 : 1
                                Behavior on opacity { NumberAnimation { duration: 150 } }
                                Accessible.role: Accessible.Button
                                Accessible.name: title
                                ShowCover {
                                    anchors.centerIn: parent
                                    coverUrl: followCover.coverUrl
                                    size: 62
                                    radius: 14
                                    decodeAtDisplaySize: true
                                }
                                TapHandler {
                                    onTapped: tab.timeline.toggleShowFilter(followCover.showId)
                                    onLongPressed: tab.timeline.openShow(followCover.showId)
                                }
                            }
                        }
                    }
                }
                AppLoadingState {
                    anchors.fill: parent
                    visible: tab.timeline.stripState === MineTimelineController.StripLoading
                }
                MineTapBlock {
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                    visible: tab.timeline.stripState === MineTimelineController.StripError
                    message: tab.timeline.errorText
                    onTapped: tab.timeline.reload(true)
                }
            }

            Repeater {
                model: tab.timeline.timelineRows
                delegate: Item {
                    id: cell
                    required property int index
                    required property string rowKey
                    required property string showId
                    required property string guid
                    required property string title
                    required property string coverUrl
                    required property string metaTime
                    required property string showTitle
                    required property string infoLine
                    required property bool last
                    width: body.width
                    height: timelineRow.implicitHeight
                    LibraryEpisodeRow {
                        id: timelineRow
                        width: cell.width
                        rowKey: cell.rowKey
                        showId: cell.showId
                        guid: cell.guid
                        title: cell.title
                        coverUrl: cell.coverUrl
                        metaTime: cell.metaTime
                        showTitle: cell.showTitle
                        infoLine: cell.infoLine
                        divider: !cell.last
                        transcriptBadge: true
                        statuses: LibraryScreens.statuses
                        onOpened: tab.timeline.openRow(cell.index)
                        onPlayed: tab.timeline.playRow(cell.index)
                        onShowTapped: tab.timeline.openShow(cell.showId)
                        onFirstShown: tab.timeline.requestStatus(cell.index)
                    }
                }
            }

            Item {
                width: parent.width
                visible: tab.timeline.timelineState !== MineTimelineController.TimelineList
                    && tab.timeline.timelineState !== MineTimelineController.TimelineNothing
                height: visible ? Math.max(240, flick.height - strip.height - App.metrics.shellContentBottomInset()) : 0
                AppLoadingState {
                    anchors.fill: parent
                    visible: tab.timeline.timelineState === MineTimelineController.TimelineLoading
                }
                AppEmptyState {
                    objectName: "mine-timeline-empty"
                    anchors.fill: parent
                    visible: tab.timeline.timelineState === MineTimelineController.TimelineFollowsEmpty
                        || tab.timeline.timelineState === MineTimelineController.TimelineEmpty
                    icon: tab.timeline.timelineState === MineTimelineController.TimelineFollowsEmpty ? "\u2661" : "\u266B"
                    message: tab.timeline.timelineState === MineTimelineController.TimelineFollowsEmpty
                        ? qsTr("discover.mine.followsEmpty") : qsTr("discover.mine.timelineEmpty")
                }
            }
            Item { width: 1; height: App.metrics.shellContentBottomInset() }
        }
    }
    BusyIndicator {
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 4 }
        running: tab.timeline.refreshing
        visible: running
        width: 28
        height: 28
    }
}
