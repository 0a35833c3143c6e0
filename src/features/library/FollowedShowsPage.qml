import QtQuick
import QtQuick.Controls
import Merlowave

// "/followed-shows" (and, embedded, the wide detail pane's root beside the library): every
// followed show as a grid, by follow date or by latest update.
Item {
    id: page
    objectName: "followed-shows-page"
    property var route
    property string pageName
    property var argument
    property int navId: 1
    property bool embedded: false
    readonly property FollowedShowsController shows: LibraryScreens.createFollowedShows(page.argument, page.navId, page)

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }

    AdaptiveContentWidth {
        anchors.fill: parent
        Item {
            anchors.fill: parent
            PageBackBar {
                id: bar
                visible: !page.embedded
                height: page.embedded ? 12 : implicitHeight
            }
            Item {
                id: header
                anchors { top: bar.bottom; left: parent.left; right: parent.right; leftMargin: 20; rightMargin: 12 }
                height: 52
                Label {
                    textFormat: Text.PlainText
                    objectName: "followed-shows-title"
                    anchors { left: parent.left; right: sortToggle.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: qsTr("discover.followedShows.title")
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: Theme.tokens.textPrimary
                }
                AppButton {
                    id: sortToggle
                    objectName: "followed-shows-sort-toggle"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    flat: true
                    text: (page.shows.sortByUpdated ? "\u{1F551} " : "\u2661 ")
                        + (page.shows.sortByUpdated ? qsTr("discover.followedShows.sortUpdated")
                                                    : qsTr("discover.followedShows.sortFaved"))
                    onClicked: page.shows.toggleSort()
                }
            }
            Item {
                anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
                ShowGrid {
                    id: grid
                    objectName: "followed-shows-grid"
                    visible: page.shows.viewState === FollowedShowsController.List
                    anchors { fill: parent; leftMargin: 20; rightMargin: 20; topMargin: 8 }
                    clip: true
                    tileKeyPrefix: "followed-show-"
                    model: page.shows.rows
                    footer: Item { width: 1; height: App.metrics.shellContentBottomInset() }
                    onShowTapped: (index, showId) => page.shows.open(showId)
                }
                AppLoadingState {
                    anchors.fill: parent
                    visible: page.shows.viewState === FollowedShowsController.Loading
                }
                AppEmptyState {
                    objectName: "followed-shows-empty"
                    anchors.fill: parent
                    visible: page.shows.viewState === FollowedShowsController.Empty
                    icon: "\u2661"
                    message: qsTr("discover.mine.followsEmpty")
                }
                AppErrorState {
                    objectName: "followed-shows-error"
                    anchors.fill: parent
                    visible: page.shows.viewState === FollowedShowsController.Error
                    message: page.shows.errorText
                    onRetry: page.shows.retry()
                }
            }
        }
    }
}
