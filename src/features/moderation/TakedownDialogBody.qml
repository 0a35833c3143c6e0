import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The take-down dialog's body: the message, the optional reason (at most 200 characters) and
// Cancel / Take down. It closes with true once the backend took the item down; a failure stays
// in the dialog under the reason, which keeps what was typed.
Rectangle {
    id: body
    property var dialog
    property string kind: "show"
    property string showId
    property string rssGuid
    property string itemTitle
    readonly property TakedownDialogController controller:
        LinkScreens.createTakedownDialog(kind, showId, rssGuid, itemTitle, body)

    objectName: "takedown-dialog"
    width: 320 + 48
    height: column.implicitHeight + 48
    radius: 28
    color: Theme.scheme.dialogBackground.a > 0 ? Theme.scheme.dialogBackground : Theme.scheme.surface

    Connections {
        target: body.controller
        function onSucceeded() { if (body.dialog) body.dialog.done(true) }
    }

    ColumnLayout {
        id: column
        anchors { fill: parent; margins: 24 }
        spacing: 16
        Label {
            textFormat: Text.PlainText
            text: qsTr(body.controller.titleKey)
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            text: qsTr("takedown.message")
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            AppTextField {
                id: reason
                objectName: "takedown-reason"
                Layout.fillWidth: true
                placeholderText: qsTr("takedown.reasonHint")
                maximumLength: body.controller.maxReasonLength
                enabled: !body.controller.submitting
                text: body.controller.reason
                onTextEdited: body.controller.reason = text
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignRight
                text: reason.length + "/" + body.controller.maxReasonLength
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Label {
                textFormat: Text.PlainText
                objectName: "takedown-error"
                visible: body.controller.errorKey.length > 0
                text: visible ? qsTr(body.controller.errorKey) : ""
                color: Theme.scheme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "takedown-cancel"
                flat: true
                enabled: !body.controller.submitting
                text: qsTr("common.cancel")
                textColor: Theme.secondaryText
                onClicked: if (body.dialog) body.dialog.done(false)
            }
            AppButton {
                id: submit
                objectName: "takedown-submit"
                enabled: !body.controller.submitting
                text: qsTr("takedown.action")
                leftPadding: 18
                rightPadding: 18
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: submit.text
                    font.weight: Font.DemiBold
                    color: Theme.scheme.onError
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.scheme.error
                    opacity: !submit.enabled ? 0.5 : submit.down ? 0.8 : 1
                }
                onClicked: body.controller.submit()
            }
        }
    }
}
