import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The account guards' blocking dialogs: a title, a text and one or two buttons. Neither a tap
// outside nor Back closes it; the answer is true only from the filled button.
Item {
    id: dialog
    property NavRoute route
    property string pageName
    readonly property var args: dialog.route ? dialog.route.pageProperties : ({})
    readonly property string titleText: dialog.args.title || ""
    readonly property string messageText: dialog.args.message || ""
    readonly property string confirmText: dialog.args.confirm || ""
    readonly property string cancelText: dialog.args.cancel || ""
    // Optional [{label, url}]: each opens its page and leaves the dialog open.
    readonly property var links: dialog.args.links || []
    objectName: dialog.args.key || "account-notice-dialog"
    implicitHeight: column.implicitHeight + 48
    implicitWidth: 420

    function answer(value) {
        if (dialog.route)
            App.navigator.close(dialog.route, value)
    }
    function handleBack() { return false }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 16
        Label {
            textFormat: Text.PlainText
            objectName: "account-notice-title"
            text: dialog.titleText
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "account-notice-message"
            text: dialog.messageText
            color: Theme.tokens.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Repeater {
            model: dialog.links
            delegate: AppButton {
                required property var modelData
                required property int index
                objectName: "account-notice-link-" + index
                flat: true
                text: modelData.label
                textColor: Theme.tokens.accent
                onClicked: Qt.openUrlExternally(modelData.url)
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "account-notice-cancel"
                visible: dialog.cancelText.length > 0
                flat: true
                text: dialog.cancelText
                textColor: Theme.tokens.textSecondary
                onClicked: dialog.answer(false)
            }
            AppButton {
                id: ok
                objectName: "account-notice-confirm"
                leftPadding: 18
                rightPadding: 18
                topPadding: 8
                bottomPadding: 8
                text: dialog.confirmText
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: ok.text
                    font.weight: Font.DemiBold
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.tokens.accent
                    opacity: ok.down ? 0.8 : 1
                }
                onClicked: dialog.answer(true)
            }
        }
    }
}
