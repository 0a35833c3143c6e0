pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The search field of the search pages: a glass pill with the icon, the text and the clear
// button, then the round close button. It forwards every edit to its controller (with whether
// an input method is still composing) and shows a query set from outside with the cursor at
// the end; the newest field alive answers the shell's focus hook.
Item {
    id: bar
    objectName: "search-field-bar"
    property SearchFieldController controller
    property string hintText: qsTr("search.placeholder")
    property bool autofocus: true
    signal closeRequested()
    readonly property alias field: field
    property bool wasComposing: false
    property bool syncing: false

    implicitWidth: 360
    implicitHeight: 48

    function refocusAndSelectAll() {
        field.forceActiveFocus()
        field.select(0, field.text.length)
    }
    function syncFromController() {
        // The controller's query holds the composed text too: never write it back mid-composition.
        if (!bar.controller || field.displayText === bar.controller.query || field.inputMethodComposing)
            return
        bar.syncing = true
        field.text = bar.controller.query
        field.cursorPosition = field.text.length
        bar.syncing = false
    }
    function forwardEdit() {
        if (bar.syncing || !bar.controller)
            return
        bar.controller.onQueryChanged(field.displayText, field.inputMethodComposing && field.preeditText.length > 0)
    }

    SearchFocusHook {
        id: hook
        onRefocusRequested: bar.refocusAndSelectAll()
    }
    Connections {
        target: bar.controller
        function onQueryChanged() { bar.syncFromController() }
    }
    Component.onCompleted: {
        syncFromController()
        hook.install()
        if (autofocus)
            field.forceActiveFocus()
    }
    Component.onDestruction: hook.uninstall()
    onControllerChanged: syncFromController()

    GlassSurface {
        anchors { left: parent.left; right: closeButton.left; rightMargin: 10; top: parent.top; bottom: parent.bottom }
        radius: 999
        Label {
            id: icon
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: "\u2315"
            font.pixelSize: 20
            color: Theme.secondaryText
        }
        AppTextField {
            id: field
            objectName: "search-field"
            anchors { left: icon.right; leftMargin: 8; right: clearSlot.left; verticalCenter: parent.verticalCenter }
            background: null
            placeholderText: bar.hintText
            placeholderTextColor: Theme.secondaryText
            color: Theme.tokens.textPrimary
            font.pixelSize: 15
            selectByMouse: true
            inputMethodHints: Qt.ImhNoPredictiveText
            EnterKey.type: Qt.EnterKeySearch
            onDisplayTextChanged: bar.forwardEdit()
            onInputMethodComposingChanged: {
                // A commit starts the search even when it equals the composed text.
                const composing = field.inputMethodComposing
                if (bar.wasComposing && !composing && !bar.syncing && bar.controller)
                    bar.controller.onQueryChanged(field.text, false)
                bar.wasComposing = composing
            }
            onAccepted: if (bar.controller) bar.controller.submit()
        }
        Item {
            id: clearSlot
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            width: clearButton.visible ? clearButton.width : 14
            height: 32
            AppButton {
                flat: true
                id: clearButton
                objectName: "search-clear"
                anchors.centerIn: parent
                visible: bar.controller !== null && bar.controller.query.length > 0
                width: 32
                height: 32
                text: "\u2716"
                font.pixelSize: 12
                ToolTip.visible: hovered
                ToolTip.text: qsTr("common.clear")
                Accessible.name: qsTr("common.clear")
                onClicked: {
                    bar.syncing = true
                    field.text = ""
                    bar.syncing = false
                    bar.controller.clearQuery()
                    field.forceActiveFocus()
                }
            }
        }
    }
    GlassSurface {
        id: closeButton
        objectName: "search-close"
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: 48
        height: 48
        radius: 999
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("common.close")
        Accessible.onPressAction: bar.closeRequested()
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "\u2715"
            font.pixelSize: 16
            color: Theme.scheme.onSurface
        }
        TapHandler { onTapped: bar.closeRequested() }
    }
}
