pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One category page of the discover pager: the strip of picked episodes over the chart's
// card of shows, pulled down to refresh. The model holds what is shown and what taps do.
Item {
    id: view
    property string genreId
    // The page's pager: a drag past either end of the strip carries on there.
    property var handOff: null
    property var shell: null
    readonly property DiscoverCategoryModel model: DiscoverScreens.createCategory(genreId, view)
    objectName: "discover-category-" + genreId

    // Line heights of the card's three styles at the current text scale.
    FontMetrics { id: showFont; font.pixelSize: 11; font.weight: 700; font.family: Theme.fontFamily }
    FontMetrics { id: titleFont; font.pixelSize: 14; font.weight: 700; font.family: Theme.fontFamily }
    FontMetrics { id: metaFont; font.pixelSize: 12; font.family: Theme.fontFamily }
    readonly property real rowHeight: DiscoverGeometry.episodeRowHeight(showFont.height, titleFont.height, metaFont.height)

    Flickable {
        id: flick
        objectName: "discover-category-list"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        readonly property bool pulled: verticalOvershoot < -64
        onDraggingChanged: if (!dragging && pulled) view.model.refresh()
        onContentYChanged: if (view.shell && !App.metrics.wide) view.shell.visibility.handleScroll(flick, true, contentY)

        Column {
            id: body
            width: flick.width

            Item { width: 1; height: 12 }

            // Picked episodes.
            Column {
                width: parent.width
                visible: view.model.showEpisodes
                DiscoverSectionHeader {
                    objectName: "discover-episodes-title"
                    x: 20
                    width: parent.width - 40
                    title: qsTr("discover.episodes.title")
                }
                Item { width: 1; height: 10 }
                ListView {
                    id: strip
                    objectName: "discover-episode-strip"
                    width: parent.width
                    height: DiscoverGeometry.stripHeight(view.model.episodes.count, view.rowHeight)
                    orientation: ListView.Horizontal
                    snapMode: ListView.SnapToItem
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    model: DiscoverGeometry.stripColumns(view.model.episodes.count)
                    // A sideways drag past the first or last column carries on into the pager.
                    // While a finger is down here the pager leaves the drag to the strip, and the
                    // finger's own motion moves and settles it: the strip stops at its ends, so
                    // its own velocity there is 0.
                    PointHandler {
                        id: finger
                        // -1 while the finger pushes past the last column (towards the next
                        // page), 1 past the first, 0 before; `endX` is where the push began.
                        property int push: 0
                        property real endX: 0
                        property real lastX: 0
                        property real velocityX: 0
                        onActiveChanged: {
                            if (!view.handOff)
                                return
                            if (active) {
                                push = 0
                                velocityX = 0
                                lastX = point.scenePosition.x
                                view.handOff.hold()
                            } else {
                                view.handOff.release(velocityX)
                            }
                        }
                        onPointChanged: {
                            if (!active || !view.handOff)
                                return
                            const x = point.scenePosition.x
                            const step = x - lastX
                            lastX = x
                            velocityX = point.velocity.x
                            if (push === 0) {
                                const dx = x - point.scenePressPosition.x
                                const dy = point.scenePosition.y - point.scenePressPosition.y
                                if (flick.dragging || Math.abs(dx) < 10 || Math.abs(dx) < Math.abs(dy))
                                    return
                                if (step < 0 && strip.atXEnd)
                                    push = -1
                                else if (step > 0 && strip.atXBeginning)
                                    push = 1
                                endX = x
                                return
                            }
                            // Back over the end the strip scrolls again and the pager stays put.
                            const offset = endX - x
                            view.handOff.move(push < 0 ? Math.max(0, offset) : Math.min(0, offset))
                        }
                    }
                    delegate: Item {
                        id: column
                        required property int index
                        width: strip.width * 0.68
                        height: strip.height
                        Repeater {
                            model: Math.min(3, view.model.episodes.count - column.index * 3)
                            delegate: DiscoverEpisodeCard {
                                id: card
                                required property int index
                                readonly property int itemIndex: column.index * 3 + index
                                readonly property var row: view.model.episodes.get(itemIndex)
                                x: 16
                                y: index * view.rowHeight + 12
                                width: column.width - 20
                                height: view.rowHeight - 24
                                showLine: showFont.height
                                titleLine: titleFont.height
                                metaLine: metaFont.height
                                showTitle: row.showTitle
                                title: row.title
                                coverUrl: row.coverUrl
                                level: row.cefrLevel
                                meta: row.meta
                                guid: row.rssGuid
                                onOpened: view.model.openEpisode(itemIndex)
                                onPlayed: view.model.playEpisode(itemIndex)
                            }
                        }
                    }
                }
                Item { width: 1; height: 22 }
            }

            // The chart.
            Item {
                id: chart
                width: parent.width
                readonly property string state: view.model.chartState
                readonly property real fill: Math.max(220, flick.height - y - App.metrics.shellContentBottomInset())
                height: state === "rows" ? rows.height : fill
                AppLoadingState {
                    anchors.fill: parent
                    visible: chart.state === "loading"
                }
                AppErrorState {
                    anchors.fill: parent
                    visible: chart.state === "error"
                    message: view.model.errorText
                    onRetry: view.model.retry()
                }
                AppEmptyState {
                    anchors.fill: parent
                    visible: chart.state === "empty"
                    message: qsTr("discover.chart.empty")
                }
                Column {
                    id: rows
                    width: parent.width
                    visible: chart.state === "rows"
                    Column {
                        width: parent.width
                        visible: view.model.showChartTitle
                        DiscoverSectionHeader {
                            objectName: "discover-shows-title"
                            x: 20
                            width: parent.width - 40
                            title: qsTr("discover.shows.title")
                        }
                        Item { width: 1; height: 10 }
                    }
                    Rectangle {
                        objectName: "discover-chart-card"
                        x: 16
                        width: parent.width - 32
                        height: cardRows.height
                        radius: 20
                        color: Theme.tokens.surface
                        clip: true
                        Column {
                            id: cardRows
                            width: parent.width
                            Repeater {
                                model: view.model.chartRows
                                delegate: Item {
                                    id: chartRow
                                    required property int index
                                    required property string showId
                                    required property string title
                                    required property string author
                                    required property string coverUrl
                                    required property string cefrLevel
                                    width: cardRows.width
                                    height: showRow.height
                                    DiscoverShowRow {
                                        id: showRow
                                        width: parent.width
                                        title: chartRow.title
                                        subtitle: chartRow.author
                                        coverUrl: chartRow.coverUrl
                                        level: chartRow.cefrLevel
                                        inkRadius: inkRoundTop || inkRoundBottom ? 20 : 0
                                        inkRoundTop: chartRow.index === 0
                                        inkRoundBottom: chartRow.index === view.model.chartRows.count - 1
                                        onTapped: view.model.openShow(chartRow.index)
                                    }
                                    Rectangle {
                                        visible: chartRow.index < view.model.chartRows.count - 1
                                        anchors { left: parent.left; leftMargin: showRow.textInset; right: parent.right; bottom: parent.bottom }
                                        height: 0.5
                                        color: Theme.alpha(Theme.tokens.separator, 0.3)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: App.metrics.shellContentBottomInset() }
        }
    }

    // The pull's indicator, and the refresh under way.
    BusyIndicator {
        objectName: "discover-refresh-indicator"
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 8 }
        width: 32
        height: 32
        running: visible
        visible: view.model.refreshing || flick.pulled
    }
}
