import QtQuick
import QtQuick.Controls
import Merlowave

// The menu is made by a Loader, so it cannot be a bound component on Qt 6.4 ("outside its
// creation context"), and without that the linter cannot follow ids into it.
// qmllint disable unqualified

// One selectable line of subtitle text. A tap on a word (when `core` is tappable) gives
// `wordTapped`; any other tap gives `tapped`. The context menu of a selection offers "Look up",
// "AI Explain" and "Correct" as their handlers allow, then Copy. Only one line of a list holds
// a selection: the shared `coordinator` clears the previous one.
Item {
    id: line
    property string text
    property SubtitleSentenceTextCore core: null
    property SubtitleSelectionCoordinator coordinator: null
    property alias font: edit.font
    property color color: Theme.tokens.textPrimary
    // A multiple of the font's line height.
    property real lineHeight: 1.0
    property bool canLookup: false
    property bool canExplain: false
    property bool canCorrect: false
    readonly property string selectedText: edit.selectedText
    readonly property var textDocument: edit.textDocument
    signal wordTapped(string word, point windowPos)
    signal tapped()
    signal lookup(string word, point windowPos)
    signal explain(string text)
    signal correct(string text)
    // Closes the menu, if one was made.
    signal closeMenuRequested()

    implicitWidth: edit.implicitWidth
    implicitHeight: edit.implicitHeight

    function clearSelection() {
        line.closeMenuRequested();
        edit.deselect();
    }
    function _takeSelection() {
        const text = edit.selectedText;
        if (line.coordinator)
            line.coordinator.release(line);
        line.clearSelection();
        return text;
    }
    function _handleTap(local) {
        if (line.coordinator && line.coordinator.consumeTap())
            return;
        if (line.core && line.core.tappable) {
            const offset = edit.positionAt(local.x, local.y);
            const word = line.core.wordAt(offset, Qt.point(local.x - edit.leftPadding, local.y - edit.topPadding));
            if (word !== "") {
                line.wordTapped(word, edit.mapToItem(null, local.x, local.y));
                return;
            }
        }
        line.tapped();
    }

    Component.onDestruction: {
        if (line.coordinator)
            line.coordinator.release(line);
    }

    // The document adds a line's extra height below its text; moved down by half of it, the
    // text sits in the middle of its taller line, and the empty half below the last line
    // overhangs the item.
    FontMetrics {
        id: metrics
        font: edit.font
    }

    TextEdit {
        id: edit
        objectName: "subtitle-line-text"
        y: (line.lineHeight - 1) * metrics.height / 2
        width: line.width
        readOnly: true
        selectByMouse: true
        persistentSelection: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        renderType: TextEdit.NativeRendering
        text: line.text
        color: line.color
        selectionColor: Theme.alpha(Theme.tokens.accent, 0.3)
        selectedTextColor: line.color
        font.family: Theme.fontFamily
        onSelectedTextChanged: {
            if (!line.coordinator)
                return;
            if (edit.selectedText.trim() !== "")
                line.coordinator.activate(line);
            else
                line.coordinator.release(line);
        }

        TapHandler {
            id: tap
            acceptedButtons: Qt.LeftButton
            onTapped: line._handleTap(tap.point.pressPosition)
        }
        TapHandler {
            id: menuTap
            acceptedButtons: Qt.RightButton
            onTapped: {
                if (edit.selectedText.trim() === "")
                    return;
                menuLoader.active = true;
                const menu = menuLoader.item;
                menu.anchor = edit.mapToItem(null, menuTap.point.position.x, menuTap.point.position.y);
                menu.popup(edit, menuTap.point.position);
            }
        }
    }

    SubtitleLineSpacing {
        document: edit.textDocument
        lineHeight: line.lineHeight
    }

    // Made on the first right-click: a menu in every line would cost each row four controls.
    Loader {
        id: menuLoader
        active: false
        sourceComponent: Component {
            Menu {
                id: menu
                property point anchor
                Connections {
                    target: line
                    function onCloseMenuRequested() { menu.close(); }
                }
                MenuItem {
                    objectName: "subtitle-menu-lookup"
                    visible: line.canLookup
                    height: visible ? implicitHeight : 0
                    text: qsTr("detailLookup.lookup")
                    onTriggered: {
                        const result = line.coordinator ? line.coordinator.lookupSelection(line.selectedText)
                                                         : ({ action: "notice", key: "detailLookup.invalid" });
                        if (result.action !== "lookup") {
                            Notices.show(line, result.key === "detailLookup.tooLong" ? qsTr("detailLookup.tooLong")
                                                                                     : qsTr("detailLookup.invalid"));
                            return;
                        }
                        line._takeSelection();
                        line.lookup(result.word, menu.anchor);
                    }
                }
                MenuItem {
                    objectName: "subtitle-menu-explain"
                    visible: line.canExplain
                    height: visible ? implicitHeight : 0
                    text: qsTr("explain.action")
                    onTriggered: {
                        const text = line._takeSelection();
                        if (text !== "")
                            line.explain(text);
                    }
                }
                MenuItem {
                    objectName: "subtitle-menu-correct"
                    visible: line.canCorrect
                    height: visible ? implicitHeight : 0
                    text: qsTr("subtitleCorrection.action")
                    onTriggered: {
                        const text = line._takeSelection();
                        if (text !== "")
                            line.correct(text);
                    }
                }
                MenuItem {
                    objectName: "subtitle-menu-copy"
                    text: qsTr("common.copy")
                    onTriggered: App.copyToClipboard(line.selectedText)
                }
            }
        }
    }
}
