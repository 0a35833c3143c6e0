import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// A confirmation in a pane dialog: answered(true) only from the confirm button.
PaneDialog {
    id: confirm
    property string title
    property string message
    property string confirmLabel
    property string cancelLabel
    property bool destructive: false

    Rectangle {
        width: Math.min(400, confirm.paneRect.width - 48)
        height: column.implicitHeight + 48
        radius: 28
        color: Theme.scheme.dialogBackground.a > 0 ? Theme.scheme.dialogBackground : Theme.scheme.surface
        ColumnLayout {
            id: column
            anchors { fill: parent; margins: 24 }
            spacing: 16
            Label {
                textFormat: Text.PlainText
                visible: confirm.title.length > 0
                text: confirm.title
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Theme.scheme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                textFormat: Text.PlainText
                text: confirm.message
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                AppButton {
                    objectName: "confirm-dialog-cancel"
                    flat: true
                    text: confirm.cancelLabel.length > 0 ? confirm.cancelLabel : qsTr("common.cancel")
                    textColor: Theme.secondaryText
                    onClicked: confirm.done(false)
                }
                AppButton {
                    id: confirmButton
                    objectName: "confirm-dialog-confirm"
                    text: confirm.confirmLabel
                    highlighted: !confirm.destructive
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: confirmButton.text
                        font.weight: Font.DemiBold
                        color: confirm.destructive ? Theme.scheme.onError : Theme.scheme.onPrimary
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: confirm.destructive ? Theme.scheme.error : Theme.scheme.primary
                        opacity: confirmButton.down ? 0.8 : 1
                    }
                    onClicked: confirm.done(true)
                }
            }
        }
    }
    // A tap on the scrim is a "no", like cancel.
    signal answered(bool confirmed)
    onFinished: function(value) { answered(value === true) }
}
