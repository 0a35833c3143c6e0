pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The Downloaded sub-tab: queued and running downloads in queue order, then finished ones
// newest first. No pull to refresh; nothing at all without a download service.
Item {
    id: tab
    objectName: "mine-downloads-tab"
    property var shell
    readonly property LibraryDownloadsController downloads: LibraryScreens.createDownloads(tab)

    function scrollToTop() { list.contentY = list.originY }

    ListView {
        id: list
        objectName: "mine-downloads-list"
        anchors.fill: parent
        clip: true
        visible: tab.downloads.viewState === LibraryDownloadsController.List
        model: tab.downloads.rows
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: if (tab.shell && !App.metrics.wide) tab.shell.visibility.handleScroll(list, true, contentY - originY)
        delegate: Item {
            id: cell
            required property int index
            required property string rowKey
            required property string showId
            required property string guid
            required property string title
            required property string coverUrl
            required property string localCoverUrl
            required property string showTitle
            required property string infoLine
            required property bool last
            width: list.width
            height: downloadRow.implicitHeight + (cell.last ? App.metrics.shellContentBottomInset() : 0)
            LibraryEpisodeRow {
                id: downloadRow
                width: cell.width
                rowKey: cell.rowKey
                showId: cell.showId
                guid: cell.guid
                title: cell.title
                coverUrl: cell.coverUrl
                localCoverUrl: cell.localCoverUrl
                showTitle: cell.showTitle
                infoLine: cell.infoLine
                divider: !cell.last
                onOpened: tab.downloads.openRow(cell.index)
                onPlayed: tab.downloads.playRow(cell.index)
                onShowTapped: tab.downloads.openShow(cell.showId)
            }
        }
    }
    AppEmptyState {
        objectName: "mine-downloads-empty"
        anchors { fill: parent; bottomMargin: App.metrics.shellContentBottomInset() }
        visible: tab.downloads.viewState === LibraryDownloadsController.Empty
        icon: "\u2913" // DejaVu carries this arrow; U+2B73 drew as a missing-glyph box
        message: qsTr("discover.mine.downloadsEmpty")
    }
}
