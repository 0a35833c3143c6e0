import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/app-log": the in-memory log, newest first, with copy and clear.
Rectangle {
    id: page
    objectName: "app-log-page"
    property var route
    readonly property var logger: App.logger
    color: Theme.tokens.pageBackground

    function levelColor(level) {
        switch (level) {
        case "error": case "fatal": return "#E53935"
        case "warning": return "#FB8C00"
        case "info": return "#1E88E5"
        case "debug": return "#43A047"
        default: return "#766D67"
        }
    }
    function levelIcon(level) {
        switch (level) {
        case "error": case "fatal": return "noEntry"
        case "warning": return "warning"
        case "debug": return "bug"
        default: return "info"
        }
    }
    function notify(key) {
        notice.text = qsTr(key)
        notice.visible = true
        noticeTimer.restart()
    }

    Column {
        id: head
        width: Math.min(parent.width, 700)
        anchors.horizontalCenter: parent.horizontalCenter
        Item {
            width: parent.width
            height: 52
            AppBarBackButton {
                objectName: "app-log-back"
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                popsRoute: false
                onBack: App.back()
            }
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: qsTr("appLog.title")
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.tokens.textPrimary
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            spacing: 8
            AppButton {
                objectName: "app-log-copy"
                flat: true
                text: qsTr("appLog.copy")
                onClicked: { App.copyToClipboard(page.logger ? page.logger.copyText() : ""); page.notify("appLog.copied") }
            }
            AppButton {
                objectName: "app-log-clear"
                flat: true
                text: qsTr("appLog.clear")
                onClicked: { if (page.logger) page.logger.clearRecords(); page.notify("appLog.cleared") }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.tokens.separator }
    }

    // Not "pragma ComponentBehavior: Bound": Qt 6.4 then refuses to create a ListView's header
    // and footer ("Component is not ready"). Without it the linter cannot follow ids into them.
    // qmllint disable unqualified
    ListView {
        id: list
        objectName: "app-log-list"
        width: Math.min(parent.width, 700)
        anchors { top: head.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter; topMargin: 8 }
        clip: true
        spacing: 6
        model: page.logger ? (page.logger.revision, page.logger.recordsNewestFirst()) : []
        footer: Item { width: 1; height: App.metrics.shellContentBottomInset() }
        delegate: Rectangle {
            id: entry
            required property var modelData
            width: list.width - 24
            x: 12
            height: text.implicitHeight + 16
            color: "#14" + page.levelColor(modelData.level).substring(1)
            Rectangle { width: 3; height: parent.height; color: page.levelColor(entry.modelData.level) }
            PlayerIcon {
                objectName: "app-log-level-icon"
                x: 11; y: 8
                size: 16
                name: page.levelIcon(entry.modelData.level)
                color: page.levelColor(entry.modelData.level)
            }
            TextEdit {
                id: text
                textFormat: TextEdit.PlainText
                x: 33; y: 8
                width: parent.width - 41
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WrapAnywhere
                text: entry.modelData.pageText
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.tokens.textPrimary
            }
        }
    }
    // qmllint enable unqualified
    Label {
        textFormat: Text.PlainText
        anchors.centerIn: list
        visible: list.count === 0
        text: qsTr("appLog.empty")
        color: Theme.tokens.textTertiary
    }
    Label {
        id: notice
        textFormat: Text.PlainText
        objectName: "app-log-notice"
        visible: false
        anchors { top: parent.top; topMargin: 12; horizontalCenter: parent.horizontalCenter }
        padding: 10
        color: Theme.tokens.textPrimary
        background: Rectangle { color: Theme.tokens.surface; radius: 12; border.color: Theme.tokens.separator }
        Timer { id: noticeTimer; interval: 2000; onTriggered: notice.visible = false }
    }
}
