import QtQuick
import QtQuick.Controls
import Merlowave

// An author's shows ("/author", argument: the author name): the name as the title, then the
// loading, error, empty state or the grid of covers; a tile opens the show.
Item {
    id: page
    objectName: "author-shows-page"
    property NavRoute route
    // The tab route's argument, read once from the route.
    readonly property var routeProperties: route ? route.pageProperties : ({})
    readonly property var argument: routeProperties.argument

    readonly property AuthorShowsController controller: ShowScreens.createAuthorShows(argument, routeProperties.navId, page)
    readonly property real columnWidth: Math.min(width, 700)

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }
    PageBackBar { id: bar }

    Item {
        id: column
        anchors { top: bar.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: page.columnWidth

        Label {
            id: title
            textFormat: Text.PlainText
            objectName: "author-shows-title"
            x: 20
            width: parent.width - 40
            text: page.controller.author
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 26
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
        }
        Item {
            id: body
            anchors { top: title.bottom; topMargin: 12; left: parent.left; right: parent.right; bottom: parent.bottom }

            AppLoadingState {
                objectName: "author-shows-loading"
                anchors.fill: parent
                visible: page.controller.state === "loading"
            }
            AppErrorState {
                objectName: "author-shows-error"
                anchors.fill: parent
                visible: page.controller.state === "error"
                message: page.controller.error
                onRetry: page.controller.reload()
            }
            AppEmptyState {
                objectName: "author-shows-empty"
                anchors.fill: parent
                visible: page.controller.state === "empty"
                icon: "\u25A4"
                message: qsTr("authorShows.empty")
            }
            ShowGrid {
                id: grid
                objectName: "author-shows-grid"
                visible: page.controller.state === "shows"
                x: 20
                width: parent.width - 40
                height: parent.height
                model: page.controller.shows
                clip: true
                footer: Item { width: 1; height: App.metrics.bottomInset + 140 }
                onShowTapped: (index, showId) => page.controller.openShow(showId)
            }
        }
    }
}
