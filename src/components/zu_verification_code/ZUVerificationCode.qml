import QtQuick
import Merlowave

// The one-time code input: a row of cells drawn by CodeCustomPainter under an invisible text
// field that does the typing (digits only, at most codeLength of them, no caret, no selection).
// Every edit reports changed(text); the last cell's character reports completed(text) too.
// It takes the focus after its first frame; a tap anywhere on it, between cells too, gives it
// the focus again.
Item {
    id: input
    property int codeLength: 6
    property real cellHeight: 50
    property real cellWidth: 46
    property int codeMode: CodeCustomPainter.Text
    property int codeStyle: CodeCustomPainter.Form
    property color cellBackground: Theme.tokens.surface
    property real borderWidth: 1
    property color borderColor: Theme.tokens.separator
    property color currentCellColor: Theme.tokens.accent
    property real cornerRadius: 12
    property color digitColor: Theme.tokens.textPrimary
    property real digitSize: 28
    property alias text: field.text
    readonly property bool inputFocused: field.activeFocus
    signal changed(string text)
    signal completed(string text)

    objectName: "zu-verification-code"
    implicitHeight: cellHeight
    height: cellHeight

    function clear() { field.text = "" }
    function focusInput() { field.forceActiveFocus() }

    CodeCustomPainter {
        id: painter
        objectName: "zu-verification-code-painter"
        anchors.fill: parent
        codeLength: input.codeLength
        cellWidth: input.cellWidth
        codeMode: input.codeMode
        codeStyle: input.codeStyle
        text: field.text
        focused: field.activeFocus
        cellBackground: input.cellBackground
        borderWidth: input.borderWidth
        borderColor: input.borderColor
        currentCellColor: input.currentCellColor
        cornerRadius: input.cornerRadius
        digitColor: input.digitColor
        digitSize: input.digitSize
        fontFamily: Theme.fontFamily
    }

    TextInput {
        id: field
        objectName: "zu-verification-code-field"
        anchors.fill: parent
        color: "transparent"
        selectionColor: "transparent"
        selectedTextColor: "transparent"
        font.pixelSize: input.digitSize
        cursorVisible: false
        cursorDelegate: Item {}
        selectByMouse: false
        persistentSelection: false
        maximumLength: input.codeLength
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        onTextChanged: {
            input.changed(text)
            if (text.length === input.codeLength)
                input.completed(text)
        }
    }

    TapHandler {
        onTapped: field.forceActiveFocus()
    }
    Timer {
        interval: 0
        running: true
        onTriggered: field.forceActiveFocus()
    }
}
