import QtQuick
import QtQuick.Controls
import Merlowave

// The list's delegate, header and footer read the page through its id, which the engine
// resolves inside components but the linter does not follow (a bound pragma would keep the
// header and footer from being made).
// qmllint disable unqualified

// All the user's notes, in the backend's order: pull to refresh, the next page when less than
// 400 px are left below, swipe to delete, a tap opens the note (in the vocabulary tab's pane on
// wide windows, as a sheet otherwise). Usable alone or loaded into the vocabulary tab's notes
// segment; `bottomPadding` keeps the last card clear of the mini player and tab bar.
Item {
    id: page
    objectName: "notes-list-page"
    property NavRoute route: null
    property var argument: null
    property int navId: 2
    property string pageName
    property real bottomPadding: 140

    readonly property NotesListController controller:
        NotesScreens.createNotesList(route ? route.arguments : argument, navId, page)

    Component.onCompleted: controller.start()

    // A row's note in the pane (wide) or as a sheet.
    function openRow(row) {
        if (page.controller.open(row))
            NoteSheets.showNoteDetailSheet(page, page.controller.noteAt(row), null, null)
    }

    AppLoadingState {
        anchors.fill: parent
        visible: page.controller.state === NotesListController.Loading
    }
    AppErrorState {
        objectName: "notes-error"
        anchors.fill: parent
        visible: page.controller.state === NotesListController.Error
        message: qsTr("notes.loadFailed")
        onRetry: page.controller.retry()
    }

    // Pull down past 70 px and let go to refresh; the list can always be pulled.
    readonly property real pullDistance: Math.max(0, list.originY - list.topMargin - list.contentY)

    ListView {
        id: list
        objectName: "notes-list"
        anchors.fill: parent
        visible: page.controller.state === NotesListController.List
                 || page.controller.state === NotesListController.Empty
        model: page.controller.state === NotesListController.List ? page.controller.model : null
        spacing: 10
        topMargin: 4
        bottomMargin: page.bottomPadding
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        reuseItems: true
        cacheBuffer: 400
        clip: true
        ScrollBar.vertical: ScrollBar {}

        property bool pulled: false
        onDraggingChanged: {
            if (!dragging && pulled) {
                pulled = false
                page.controller.refresh()
            }
        }
        onContentYChanged: {
            if (dragging && page.pullDistance > 70)
                pulled = true
            page.controller.scrolled(contentHeight - height + originY + bottomMargin - contentY)
        }

        delegate: NoteCard {
            id: card
            required property int index
            required property var model
            noteId: model.noteId
            sentence: model.sentence
            highlight: model.highlight
            annotation: model.annotation
            hasSnapshot: model.hasSnapshot
            clock: model.clock
            title: model.title
            coverUrl: model.coverUrl
            x: 20
            width: list.width - 40
            selected: card.noteId === page.controller.openedId
            onOpened: page.openRow(card.index)
            onDeleteRequested: page.controller.remove(card.index)
        }

        footer: footerComponent

        // The empty state scrolls too, so it can be pulled to refresh.
        Column {
            objectName: "notes-empty"
            visible: page.controller.state === NotesListController.Empty
            y: 80
            width: list.width
            spacing: 14
            PlayerIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "bookmark"
                size: 48
                color: Theme.alpha(Theme.tokens.textSecondary, 0.45)
            }
            Label {
                textFormat: Text.PlainText
                x: 40
                width: parent.width - 80
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("notes.empty")
                lineHeight: 1.4
                color: Theme.tokens.textSecondary
            }
        }
    }

    // The refresh mark over the list's top: while pulled, and while the refresh runs.
    BusyIndicator {
        objectName: "notes-refreshing"
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 8 }
        width: 28
        height: 28
        visible: list.visible && (page.controller.refreshing || page.pullDistance > 0)
        running: visible
        opacity: page.controller.refreshing ? 1 : Math.min(1, page.pullDistance / 70)
    }

    Component {
        id: footerComponent
        Item {
            width: list.width
            height: page.controller.hasMore ? 52 : 0
            BusyIndicator {
                objectName: "notes-more"
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: page.controller.hasMore
                running: visible
            }
        }
    }
}
