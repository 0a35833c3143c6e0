import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// What closing the window should do; a tap outside closes it without a choice.
Item {
    id: dialog
    property NavRoute route
    property string pageName
    objectName: "window-close-dialog"
    readonly property WindowCloseService service: StartScreens.windowClose
    implicitHeight: column.implicitHeight + 48
    implicitWidth: 400
    function choose(name) {
        if (dialog.route)
            App.navigator.close(dialog.route, name)
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 16
        Label {
            textFormat: Text.PlainText
            text: qsTr("windowClose.dialog.title")
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "window-close-message"
            text: dialog.service && dialog.service.dialogMessageKey === "windowClose.dialog.message.noTray"
                ? qsTr("windowClose.dialog.message.noTray") : qsTr("windowClose.dialog.message.windows")
            color: Theme.tokens.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "window-close-quit"
                flat: true
                text: qsTr("windowClose.quit")
                textColor: Theme.tokens.textSecondary
                onClicked: dialog.choose("quit")
            }
            AppButton {
                id: tray
                leftPadding: 18
                rightPadding: 18
                topPadding: 8
                bottomPadding: 8
                objectName: "window-close-tray"
                text: dialog.service && dialog.service.trayLabelKey === "windowClose.tray.minimize"
                    ? qsTr("windowClose.tray.minimize") : qsTr("windowClose.tray.windows")
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: tray.text
                    font.weight: Font.DemiBold
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.tokens.accent
                    opacity: tray.down ? 0.8 : 1
                }
                onClicked: dialog.choose("tray")
            }
        }
    }
}
