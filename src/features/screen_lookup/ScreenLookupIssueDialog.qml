import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// Why the screen lookup shortcut cannot work. Neither a tap outside nor Back closes it: the
// answer is one of its two buttons ("Change" opens the dictionary settings).
Item {
    id: dialog
    property NavRoute route
    property string pageName
    // The route carries the issue's text and key (AppNav::showGlobalDialog's properties).
    readonly property var issue: dialog.route ? dialog.route.pageProperties : ({})
    readonly property string message: dialog.issue.message || ""
    readonly property string issueKey: dialog.issue.issueKey || ""
    objectName: "screen-lookup-issue-dialog"
    implicitHeight: column.implicitHeight + 48
    implicitWidth: 420

    function answer(change) {
        if (dialog.route)
            App.navigator.close(dialog.route, change)
    }
    function handleBack() { return false }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 16
        Label {
            textFormat: Text.PlainText
            text: qsTr("screenLookup.issue.dialogTitle")
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "screen-lookup-issue-message"
            text: dialog.message
            color: Theme.tokens.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "screen-lookup-issue-ok"
                flat: true
                text: qsTr("screenLookup.issue.ok")
                textColor: Theme.tokens.textSecondary
                onClicked: dialog.answer(false)
            }
            AppButton {
                id: fix
                objectName: "screen-lookup-issue-fix"
                leftPadding: 18
                rightPadding: 18
                topPadding: 8
                bottomPadding: 8
                text: qsTr("screenLookup.issue.fix")
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: fix.text
                    font.weight: Font.DemiBold
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.tokens.accent
                    opacity: fix.down ? 0.8 : 1
                }
                onClicked: dialog.answer(true)
            }
        }
    }
}
