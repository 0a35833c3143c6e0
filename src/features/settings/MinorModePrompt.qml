import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The launch prompt's body: only its three buttons close the sheet.
Item {
    id: body
    property var dialog
    property MinorModePromptController prompt

    objectName: "minor-mode-prompt"
    width: parent ? parent.width : 400
    implicitHeight: content.implicitHeight + 40
    height: implicitHeight

    function answer(choice) {
        if (body.prompt)
            body.prompt.answer(choice)
        if (body.dialog)
            body.dialog.done(choice)
    }

    ColumnLayout {
        id: content
        x: 24
        y: 24
        width: body.width - 48
        spacing: 12
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("minorMode.prompt.title")
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            font.family: Theme.fontFamily
            color: Theme.scheme.onSurface
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("minorMode.prompt.body")
            color: Theme.secondaryText
            lineHeight: 1.6
            font.pixelSize: 14
            font.family: Theme.fontFamily
        }
        MinorModeFilledButton {
            objectName: "minor-mode-prompt-enable"
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: qsTr("minorMode.prompt.enable")
            onClicked: body.answer("enable")
        }
        RowLayout {
            Layout.fillWidth: true
            AppButton {
                objectName: "minor-mode-prompt-never"
                flat: true
                text: qsTr("minorMode.prompt.never")
                textColor: Theme.secondaryText
                onClicked: body.answer("never")
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "minor-mode-prompt-later"
                flat: true
                text: qsTr("minorMode.prompt.later")
                textColor: Theme.scheme.primary
                onClicked: body.answer("later")
            }
        }
    }
}
