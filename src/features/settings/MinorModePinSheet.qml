import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The PIN sheet's body: the title (the confirm title on the second entry of a new PIN), the
// obscured four-digit field and OK. The dialog closes with the PIN.
Item {
    id: body
    property var dialog
    property string titleKey
    property string confirmTitleKey
    readonly property MinorModePinSheetController sheet:
        MinorModeScreens.createPinSheet(titleKey, confirmTitleKey, body)

    objectName: "minor-mode-pin-sheet"
    width: parent ? parent.width : 400
    implicitHeight: content.implicitHeight + 48
    height: implicitHeight

    ColumnLayout {
        id: content
        x: 24
        y: 24
        width: body.width - 48
        spacing: 16
        Label {
            textFormat: Text.PlainText
            objectName: "minor-mode-pin-title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr(body.sheet.titleKey)
            font.pixelSize: 17
            font.weight: Font.Bold
            font.family: Theme.fontFamily
            color: Theme.scheme.onSurface
        }
        AppTextField {
            id: field
            objectName: "minor-mode-pin-field"
            Layout.fillWidth: true
            focus: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            maximumLength: 4
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 26
            font.letterSpacing: 12
            color: Theme.scheme.onSurface
            background: Rectangle {
                implicitHeight: 56
                radius: 12
                color: "transparent"
                border.width: field.activeFocus ? 2 : 1
                border.color: body.sheet.errorKey !== "" ? Theme.scheme.error
                    : field.activeFocus ? Theme.scheme.primary : Theme.scheme.outline
            }
            onAccepted: body.sheet.submit(text)
            Component.onCompleted: forceActiveFocus()
        }
        Label {
            textFormat: Text.PlainText
            objectName: "minor-mode-pin-error"
            Layout.fillWidth: true
            visible: body.sheet.errorKey !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: body.sheet.errorKey !== "" ? qsTr(body.sheet.errorKey) : ""
            color: Theme.scheme.error
            font.pixelSize: 13
            font.family: Theme.fontFamily
        }
        MinorModeFilledButton {
            objectName: "minor-mode-pin-submit"
            Layout.fillWidth: true
            text: qsTr("common.confirm")
            onClicked: body.sheet.submit(field.text)
        }
    }

    Connections {
        target: body.sheet
        function onAccepted(pin) { if (body.dialog) body.dialog.done(pin) }
        function onClearField() {
            field.clear()
            field.forceActiveFocus()
        }
    }
}
