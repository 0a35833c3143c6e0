import QtQuick
import QtQuick.Controls
import Merlowave

// Selectable running text: a tap on an English word asks for its card (`lookup`), a tap on a
// link follows it (`linkTapped`), and "Look up" in the context menu looks up the selection.
Item {
    id: view
    objectName: "detail-lookup-text"
    // Each entry: {text, linkUrl (optional), bareUrl (optional)}.
    property var segments: []
    property alias font: edit.font
    property color color: Theme.scheme.onSurface
    // 0: no limit; otherwise the text is clipped to this many lines.
    property int maxLines: 0
    readonly property string plainText: core.plainText
    signal lookup(string word, point windowPos)
    signal linkTapped(string url)

    implicitWidth: edit.implicitWidth
    implicitHeight: maxLines > 0 ? Math.min(edit.implicitHeight, maxLines * metrics.lineSpacing)
                                 : edit.implicitHeight

    DetailLookupTextCore {
        id: core
        segments: view.segments
        document: edit.textDocument
        linkColor: Theme.tokens.accent
    }
    FontMetrics {
        id: metrics
        font: edit.font
    }

    function _finish() {
        edit.deselect();
        edit.focus = false;
    }
    function _notice(key) {
        Notices.show(view, key === "detailLookup.tooLong" ? qsTr("detailLookup.tooLong")
                                                          : qsTr("detailLookup.invalid"));
    }
    function _handleTap(local) {
        const offset = edit.positionAt(local.x, local.y);
        const result = core.tap(offset, Qt.point(local.x - edit.leftPadding, local.y - edit.topPadding));
        if (result.action === "link") {
            view._finish();
            view.linkTapped(result.url);
        } else if (result.action === "lookup") {
            view._finish();
            view.lookup(result.word, edit.mapToItem(null, local.x, local.y));
        } else if (result.action === "notice") {
            view._notice(result.key);
        }
    }
    function _lookupSelection(start, end, windowPos) {
        const result = core.lookupSelection(start, end);
        if (result.action === "lookup") {
            view._finish();
            view.lookup(result.word, windowPos);
        } else if (result.action === "notice") {
            view._notice(result.key);
        }
    }

    clip: maxLines > 0
    TextEdit {
        id: edit
        objectName: "detail-lookup-text-edit"
        width: view.width
        readOnly: true
        selectByMouse: true
        persistentSelection: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: core.plainText
        color: view.color
        selectionColor: Theme.alpha(Theme.tokens.accent, 0.3)
        selectedTextColor: view.color
        font.family: Theme.fontFamily

        TapHandler {
            id: tap
            acceptedButtons: Qt.LeftButton
            // A tap counts at the point where the finger went down.
            onTapped: view._handleTap(tap.point.pressPosition)
        }
        TapHandler {
            id: menuTap
            acceptedButtons: Qt.RightButton
            onTapped: {
                if (edit.selectionStart === edit.selectionEnd)
                    return;
                menu.selectionStart = edit.selectionStart;
                menu.selectionEnd = edit.selectionEnd;
                menu.anchor = edit.mapToItem(null, menuTap.point.position.x, menuTap.point.position.y);
                menu.popup(edit, menuTap.point.position);
            }
        }
    }

    Menu {
        id: menu
        property int selectionStart: -1
        property int selectionEnd: -1
        property point anchor
        MenuItem {
            objectName: "detail-lookup-menu-lookup"
            text: qsTr("detailLookup.lookup")
            onTriggered: view._lookupSelection(menu.selectionStart, menu.selectionEnd, menu.anchor)
        }
        MenuItem {
            objectName: "detail-lookup-menu-copy"
            text: qsTr("common.copy")
            onTriggered: App.copyToClipboard(core.plainText.substring(menu.selectionStart, menu.selectionEnd))
        }
    }
}
