import QtQuick
import QtQuick.Controls
import Merlowave

// The nickname sheet: the field (filled with the raw nickname, at most 15 characters), its
// error under it and Save. It closes itself after a successful save.
Column {
    id: body
    property var dialog
    readonly property NicknameEditorController editor: ProfileScreens.createNicknameEditor(body)
    objectName: "profile-nickname-sheet"
    width: dialog ? (dialog.anchored ? dialog.cardWidth : dialog.win.width) : 420
    topPadding: 10
    bottomPadding: 20
    leftPadding: 20
    rightPadding: 20
    spacing: 12

    Connections {
        target: body.editor
        function onSaved() { if (body.dialog) body.dialog.done(true) }
    }

    Rectangle {
        width: 36; height: 4; radius: 2
        x: (body.width - body.leftPadding - body.rightPadding - width) / 2
        color: Theme.secondaryText
        opacity: 0.4
    }
    Label {
        textFormat: Text.PlainText
        text: qsTr("profile.nickname")
        font.pixelSize: 18
        font.weight: Font.Bold
        color: Theme.scheme.onSurface
    }
    AppTextField {
        id: field
        objectName: "profile-nickname-field"
        width: body.width - body.leftPadding - body.rightPadding
        placeholderText: qsTr("profile.nickname")
        text: body.editor.text
        maximumLength: body.editor.maxChars
        focus: true
        Component.onCompleted: forceActiveFocus()
        onTextEdited: body.editor.text = text
        onAccepted: if (!body.editor.saving) body.editor.save()
    }
    Item {
        width: field.width
        height: Math.max(errorLabel.implicitHeight, counter.implicitHeight)
        Label {
            id: errorLabel
            textFormat: Text.PlainText
            objectName: "profile-nickname-error"
            anchors { left: parent.left; right: counter.left; rightMargin: 8 }
            text: body.editor.error
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.scheme.error
        }
        Label {
            id: counter
            textFormat: Text.PlainText
            anchors.right: parent.right
            text: field.length + "/" + body.editor.maxChars
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }
    AppButton {
        objectName: "profile-nickname-save"
        width: field.width
        height: 46
        highlighted: true
        enabled: !body.editor.saving
        text: body.editor.saving ? qsTr("common.saving") : qsTr("common.save")
        onClicked: body.editor.save()
    }
}
