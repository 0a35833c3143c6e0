import QtQuick
import QtQuick.Controls
import Merlowave

// The blocking progress box of LoadingDialog.js, centred in the caller's navigator.
ModalPopup {
    id: box
    objectName: "loading-dialog"
    property string message
    property rect paneRect: Qt.rect(0, 0, parent ? parent.width : 0, parent ? parent.height : 0)
    parent: Overlay.overlay
    modal: true
    dim: false
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    width: Math.min(280, paneRect.width - 112)
    height: Math.max(64, row.implicitHeight + 36)
    x: paneRect.x + (paneRect.width - width) / 2
    y: paneRect.y + (paneRect.height - height) / 2
    background: Rectangle {
        radius: 20
        color: Theme.scheme.surface
        border.width: 1
        border.color: Theme.alpha(Theme.outlineVariant, Theme.dark ? 0.34 : 0.58)
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 14
            BusyIndicator {
                width: 22
                height: 22
                running: box.visible
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                textFormat: Text.PlainText
                objectName: "loading-dialog-message"
                width: Math.min(170, implicitWidth)
                text: box.message
                color: Theme.scheme.onSurface
                font.weight: Font.Medium
                lineHeight: 1.35
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    function openFrom(caller) {
        const nav = LayoutRules.navigatorViewOf(caller)
        const r = nav ? LayoutRules.windowRectOf(nav) : null
        if (r)
            paneRect = r
        open()
    }
}
