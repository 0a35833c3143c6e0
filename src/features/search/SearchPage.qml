pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The show search of one tab ("/search"): the recent searches while the field is empty, then
// the hits of the search (or its loading, error and empty views). On wide layouts the page has
// its own field at the top; on narrow ones the shell's bottom bar drives the same controller.
Item {
    id: page
    objectName: "search-page"
    property var route
    property string pageName
    // Tab pages get their tab and argument through the route.
    property var argument: route ? route.pageProperties.argument : null
    property int navId: route && route.pageProperties.navId ? route.pageProperties.navId : 1
    readonly property PodcastSearchController controller: SearchScreens.createSearch(page.argument, page.navId, page)
    readonly property bool wide: App.metrics.wide
    readonly property real bottomSpace: wide ? 24 : 12 + App.metrics.bottomInset + 64 + 16

    Connections {
        target: page.controller
        function onOpenShow(showId: string) { App.pushInTab("/show", page.navId, showId) }
        function onOpenFailed() { Notices.show(page, qsTr("search.openFailed")) }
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
                objectName: "search-page-field"
                visible: page.wide
                enabled: page.wide
                controller: page.controller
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
                objectName: "search-body"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                          top: page.wide ? pageField.bottom : parent.top; topMargin: page.wide ? 8 : 12 }
                Item {
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.body === "recent"
                    readonly property var entries: page.controller.recentQueries
                    AppEmptyState {
                        objectName: "search-hint"
                        anchors.fill: parent
                        visible: parent.entries.length === 0
                        icon: "\u2315"
                        message: qsTr("search.hint")
                    }
                    Flickable {
                        anchors.fill: parent
                        visible: parent.entries.length > 0
                        contentHeight: recentColumn.implicitHeight + page.bottomSpace
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        Column {
                            id: recentColumn
                            x: 16
                            width: parent.width - 32
                            spacing: 10
                            Item {
                                width: parent.width
                                height: 36
                                Label {
                                    textFormat: Text.PlainText
                                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                                    text: qsTr("search.recent")
                                    font.pixelSize: 16
                                    font.weight: Font.Bold
                                    color: Theme.tokens.textPrimary
                                }
                                AppButton {
                                    flat: true
                                    objectName: "search-history-clear"
                                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                    text: "\u232B"
                                    font.pixelSize: 18
                                    ToolTip.visible: hovered
                                    ToolTip.text: qsTr("search.recent.clear")
                                    Accessible.name: qsTr("search.recent.clear")
                                    onClicked: page.controller.clearHistory()
                                }
                            }
                            Flow {
                                width: parent.width
                                spacing: 8
                                Repeater {
                                    model: page.controller.recentQueries
                                    delegate: Rectangle {
                                        id: chip
                                        required property string modelData
                                        objectName: "search-recent-chip"
                                        width: Math.min(chipLabel.implicitWidth + 28, recentColumn.width)
                                        height: 34
                                        radius: 17
                                        color: chipTap.pressed ? Theme.tokens.accentSoft : Theme.tokens.surface
                                        border.color: Theme.alpha(Theme.outlineVariant, 0.8)
                                        border.width: 0.8
                                        Accessible.role: Accessible.Button
                                        Accessible.name: chip.modelData
                                        Label {
                                            id: chipLabel
                                            textFormat: Text.PlainText
                                            anchors.centerIn: parent
                                            width: Math.min(implicitWidth, recentColumn.width - 28)
                                            text: chip.modelData
                                            elide: Text.ElideRight
                                            font.pixelSize: 13
                                            color: Theme.tokens.textPrimary
                                        }
                                        TapHandler { id: chipTap; onTapped: page.controller.searchRecent(chip.modelData) }
                                    }
                                }
                            }
                        }
                    }
                }
                AppErrorState {
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.body === "error"
                    objectName: "search-error"
                    message: page.controller.errorText
                    onRetry: page.controller.retry()
                }
                AppLoadingState {
                    objectName: "search-loading"
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.body === "loading"
                }
                AppEmptyState {
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.body === "empty"
                    objectName: "search-empty"
                    icon: "\u2315"
                    message: qsTr("search.empty")
                }
                Flickable {
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.body === "results"
                    id: resultFlick
                    objectName: "search-results"
                    contentHeight: card.height + page.bottomSpace
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    onMovementStarted: forceActiveFocus() // dragging the list puts the keyboard away
                    Rectangle {
                        id: card
                        x: 16
                        width: resultFlick.width - 32
                        height: rows.implicitHeight
                        radius: 18
                        color: Theme.tokens.surface
                        clip: true
                        Column {
                            id: rows
                            width: parent.width
                            Repeater {
                                model: page.controller.results
                                delegate: Item {
                                    id: hit
                                    required property var modelData
                                    required property int index
                                    width: rows.width
                                    height: showRow.implicitHeight
                                    DiscoverShowRow {
                                        id: showRow
                                        objectName: "search-result-row"
                                        width: parent.width
                                        title: hit.modelData.title
                                        subtitle: hit.modelData.author
                                        coverUrl: hit.modelData.coverUrl
                                        level: hit.modelData.cefrLevel
                                        onTapped: page.controller.openResult(hit.index)
                                    }
                                    BusyIndicator {
                                        objectName: "search-result-resolving"
                                        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                                        width: 22
                                        height: 22
                                        visible: running
                                        running: hit.modelData.collectionId >= 0
                                                 && page.controller.resolvingCollectionId === hit.modelData.collectionId
                                    }
                                    Rectangle {
                                        visible: hit.index < page.controller.results.length - 1
                                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: showRow.textInset }
                                        height: 0.5
                                        color: Theme.tokens.separator
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }





}
