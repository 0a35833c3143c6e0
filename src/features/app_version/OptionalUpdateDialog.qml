import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The optional update prompt (a global dialog a tap outside does not close).
Item {
    id: dialog
    property NavRoute route
    property string pageName
    objectName: "optional-update-dialog"
    readonly property AppVersionController controller: StartScreens.versionController
    readonly property string policyTitle: dialog.controller ? dialog.controller.promptTitle : ""
    readonly property string policyMessage: dialog.controller ? dialog.controller.promptMessage : ""
    implicitHeight: column.implicitHeight + 48
    implicitWidth: 400

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 16
        Label {
            textFormat: Text.PlainText
            objectName: "optional-update-title"
            text: dialog.policyTitle.length > 0 ? dialog.policyTitle : qsTr("upgrade.optionalTitle")
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "optional-update-message"
            text: dialog.policyMessage.length > 0 ? dialog.policyMessage : qsTr("upgrade.optionalMessage")
            color: Theme.tokens.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "optional-update-later"
                flat: true
                text: qsTr("upgrade.later")
                textColor: Theme.tokens.textSecondary
                onClicked: if (dialog.controller) dialog.controller.dismissOptionalUpdate()
            }
            AppButton {
                id: now
                leftPadding: 18
                rightPadding: 18
                topPadding: 8
                bottomPadding: 8
                objectName: "optional-update-now"
                text: "\u2B07  " + qsTr("upgrade.updateNow")
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: now.text
                    font.weight: Font.DemiBold
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.tokens.accent
                    opacity: now.down ? 0.8 : 1
                }
                onClicked: if (dialog.controller) dialog.controller.updateNowFromPrompt()
            }
        }
    }
}
