import QtQuick
import QtQuick.Controls
import Merlowave

// Asks for a note's annotation (saving a line, or editing a note): Save answers the trimmed
// text (possibly empty), Cancel and a tap outside answer null.
PaneDialog {
    id: dialog
    objectName: "note-save-dialog"
    property string initial: ""
    readonly property int maxLength: 500
    focus: true

    component DialogAction: AbstractButton {
        id: action
        property bool primary: false
        implicitWidth: actionLabel.implicitWidth + 32
        implicitHeight: 38
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: action.clicked()
        Keys.onEnterPressed: action.clicked()
        background: Rectangle {
            radius: 19
            color: action.primary ? Theme.tokens.accent
                 : Theme.alpha(Theme.tokens.textPrimary, action.pressed ? 0.10 : 0.0)
            opacity: action.pressed && action.primary ? 0.85 : 1
            border.width: action.visualFocus ? 2 : 0
            border.color: action.primary ? Theme.tokens.textPrimary : Theme.tokens.accent
        }
        contentItem: Label {
            id: actionLabel
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: action.text
            font.pixelSize: 14
            font.family: Theme.fontFamily
            font.weight: Font.DemiBold
            color: action.primary ? "white" : Theme.tokens.textSecondary
        }
    }
    // The field takes the keys once the dialog is up (focus set before opening is lost).
    onOpened: {
        field.forceActiveFocus()
        field.cursorPosition = field.length
    }

    Rectangle {
        width: Math.min(408, (dialog.parent ? dialog.parent.width : 408) - 32)
        height: column.implicitHeight + 48
        radius: 24
        color: Theme.tokens.surface
        Column {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
            spacing: 16
            Label {
                textFormat: Text.PlainText
                text: qsTr("notes.saveTitle")
                font.pixelSize: 20
                font.family: Theme.fontFamily
                font.weight: Font.Bold
                color: Theme.tokens.textPrimary
            }
            Rectangle {
                width: parent.width
                height: Math.max(3, Math.min(6, field.lineCount)) * 20 + 20
                radius: 8
                color: "transparent"
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.tokens.accent : Theme.outlineVariant
                ScrollView {
                    id: scroller
                    anchors { fill: parent; margins: 2 }
                    clip: true
                    AppTextArea {
                        id: field
                        textFormat: TextEdit.PlainText
                        objectName: "note-annotation-field"
                        text: dialog.initial
                        placeholderText: qsTr("notes.annotationHint")
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 15
                        font.family: Theme.fontFamily
                        color: Theme.tokens.textPrimary
                        background: null
                        // At most 500 characters: longer input (a paste) is cut.
                        onTextChanged: if (length > dialog.maxLength) remove(dialog.maxLength, length)
                        // Tab leaves the field for the buttons instead of typing a tab.
                        Keys.onTabPressed: (event) => {
                            cancelAction.forceActiveFocus(Qt.TabFocusReason)
                            event.accepted = true
                        }
                        Keys.onBacktabPressed: (event) => {
                            saveAction.forceActiveFocus(Qt.BacktabFocusReason)
                            event.accepted = true
                        }
                    }
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "note-annotation-counter"
                anchors.right: parent.right
                text: field.length + "/" + dialog.maxLength
                font.pixelSize: 12
                font.family: Theme.fontFamily
                color: Theme.tokens.textSecondary
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                DialogAction {
                    id: cancelAction
                    objectName: "note-save-cancel"
                    text: qsTr("common.cancel")
                    onClicked: dialog.done(null)
                }
                DialogAction {
                    id: saveAction
                    objectName: "note-save-confirm"
                    primary: true
                    text: qsTr("common.save")
                    onClicked: dialog.done(field.text.trim())
                }
            }
        }
    }
}
