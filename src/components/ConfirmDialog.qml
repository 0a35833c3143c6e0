import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave
import "Theme.js" as T

// A confirmation in a pane dialog: answered(true) only from the confirm button.
PaneDialog {
    id: confirm
    property string title
    property string message
    property string confirmLabel
    property string cancelLabel
    property bool destructive: false
    readonly property var theme: App.theme.theme

    Rectangle {
        width: Math.min(400, confirm.paneRect.width - 48)
        height: column.implicitHeight + 48
        radius: 28
        color: confirm.theme.dialogBackground.a > 0 ? confirm.theme.dialogBackground : confirm.theme.surface
        ColumnLayout {
            id: column
            anchors { fill: parent; margins: 24 }
            spacing: 16
            Label {
                visible: confirm.title.length > 0
                text: confirm.title
                font.pixelSize: 20
                font.weight: Font.Bold
                color: confirm.theme.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: confirm.message
                color: T.secondaryText(confirm.theme)
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "confirm-dialog-cancel"
                    flat: true
                    text: confirm.cancelLabel.length > 0 ? confirm.cancelLabel : (App.locale, App.tr("common.cancel"))
                    palette.buttonText: T.secondaryText(confirm.theme)
                    onClicked: confirm.done(false)
                }
                Button {
                    id: confirmButton
                    objectName: "confirm-dialog-confirm"
                    text: confirm.confirmLabel
                    highlighted: !confirm.destructive
                    contentItem: Label {
                        text: confirmButton.text
                        font.weight: Font.DemiBold
                        color: confirm.destructive ? confirm.theme.onError : confirm.theme.onPrimary
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: confirm.destructive ? confirm.theme.error : confirm.theme.primary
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
