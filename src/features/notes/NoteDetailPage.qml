import QtQuick
import QtQuick.Controls
import Merlowave

// The vocabulary tab's "/note" page (the wide layout's pane): the note's detail in page form.
Item {
    id: page
    objectName: "note-detail-page"
    property NavRoute route: null
    property var argument: null
    property int navId: 2
    property string pageName

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.surface
    }

    PageBackBar {
        id: backBar
        visible: !App.metrics.wide
        height: visible ? implicitHeight : 0
    }

    AdaptiveContentWidth {
        anchors { left: parent.left; right: parent.right; top: backBar.bottom; bottom: parent.bottom }
        NoteDetailSheet {
            id: detail
            objectName: "note-detail-" + detail.controller.noteId
            width: parent.width
            height: parent.height
            note: page.route ? page.route.arguments : page.argument
            embedded: true
            onCloseRequested: {
                const nav = LayoutRules.navigatorOf(page) || App.navigator
                if (nav)
                    nav.pop()
            }
        }
    }
}
