import QtQuick
import QtQuick.Controls
import Merlowave

// "Scan with WeChat": the frame in which the messenger's QR code is scanned (a white area 300 by
// 400; the frame page at `frameUrl` is not loaded on this platform) and Cancel. Dismissible.
PaneDialog {
    id: qr
    property url frameUrl

    objectName: "wechat-qr-dialog"
    // Popups stand outside the page: the theme's font (the language's) is set here.
    font.family: Theme.fontFamily
    focus: true

    Rectangle {
        width: Math.min(348, qr.paneRect.width - 32)
        height: column.implicitHeight + 48
        radius: 28
        color: Theme.scheme.dialogBackground.a > 0 ? Theme.scheme.dialogBackground : Theme.scheme.surface
        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16
            Label {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("auth.wechat.qrTitle")
                font.pixelSize: 19
                font.weight: Font.Bold
                color: Theme.scheme.onSurface
            }
            Rectangle {
                objectName: "wechat-qr-frame"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(300, parent.width)
                height: 400
                radius: 12
                color: "white"
                border.width: 1
                border.color: Theme.tokens.separator
            }
            AppButton {
                id: cancel
                objectName: "wechat-qr-cancel"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 200)
                height: 44
                text: qsTr("common.cancel")
                onClicked: qr.done(null)
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: cancel.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.tokens.textPrimary
                }
                background: Rectangle {
                    radius: 22
                    color: Theme.tokens.pageBackground
                    border.width: 1
                    border.color: Theme.tokens.separator
                    opacity: cancel.down ? 0.7 : 1
                }
            }
        }
    }
}
