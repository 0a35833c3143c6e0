pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The Episodes sub-tab: the saved episodes, most recently saved first. Pull to refresh, also
// over the empty, loading and error views.
Item {
    id: tab
    objectName: "mine-episodes-tab"
    required property FavedEpisodesController faved
    property var shell

    function scrollToTop() { flick.contentY = flick.originY }

    Flickable {
        id: flick
        objectName: "mine-episodes-scroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: Math.max(body.implicitHeight, height + 1)
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < originY - 64) tab.faved.refresh()
        onContentYChanged: if (tab.shell && !App.metrics.wide) tab.shell.visibility.handleScroll(flick, true, contentY - originY)

        Column {
            id: body
            width: flick.width
            Repeater {
                model: tab.faved.rows
                delegate: Item {
                    id: cell
                    required property int index
                    required property string rowKey
                    required property string showId
                    required property string guid
                    required property string title
                    required property string coverUrl
                    required property string showTitle
                    required property string infoLine
                    required property bool playable
                    required property bool last
                    width: body.width
                    height: savedRow.implicitHeight
                    LibraryEpisodeRow {
                        id: savedRow
                        width: cell.width
                        rowKey: cell.rowKey
                        showId: cell.showId
                        guid: cell.guid
                        title: cell.title
                        coverUrl: cell.coverUrl
                        showTitle: cell.showTitle
                        infoLine: cell.infoLine
                        playable: cell.playable
                        divider: !cell.last
                        transcriptBadge: true
                        statuses: LibraryScreens.statuses
                        onOpened: tab.faved.openRow(cell.index)
                        onPlayed: tab.faved.playRow(cell.index)
                        onShowTapped: tab.faved.openShow(cell.showId)
                        onFirstShown: tab.faved.requestStatus(cell.index)
                    }
                }
            }
            Item {
                width: parent.width
                visible: tab.faved.viewState !== FavedEpisodesController.List
                height: visible ? Math.max(240, flick.height - App.metrics.shellContentBottomInset()) : 0
                AppLoadingState {
                    anchors.fill: parent
                    visible: tab.faved.viewState === FavedEpisodesController.Loading
                }
                AppEmptyState {
                    objectName: "mine-faved-empty"
                    anchors.fill: parent
                    visible: tab.faved.viewState === FavedEpisodesController.Empty
                    icon: "\u2661"
                    message: qsTr("discover.mine.favedEmpty")
                }
                MineTapBlock {
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                    visible: tab.faved.viewState === FavedEpisodesController.Error
                    message: tab.faved.errorText
                    onTapped: tab.faved.reload()
                }
            }
            Item { width: 1; height: App.metrics.shellContentBottomInset() }
        }
    }
    BusyIndicator {
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 4 }
        running: tab.faved.refreshing
        visible: running
        width: 28
        height: 28
    }
}
