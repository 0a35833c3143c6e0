import QtQuick
import QtQuick.Controls
import Merlowave

// "/force-upgrade": nothing else of the app can be reached while this shows.
Rectangle {
    id: page
    property NavRoute route
    property string pageName
    objectName: "force-upgrade-page"
    color: Theme.tokens.pageBackground
    readonly property AppVersionController controller: StartScreens.versionController
    readonly property bool opening: page.controller ? page.controller.isOpeningUpdate : false
    // The back action and gestures cannot leave.
    readonly property bool canPop: false
    function handleBack() { return false }

    Column {
        anchors.centerIn: parent
        width: Math.min(360, page.width - 48)
        spacing: 16

        Rectangle {
            objectName: "force-upgrade-icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: "transparent"
            border.width: 5
            border.color: Theme.tokens.accent
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\u2193"
                font.pixelSize: 40
                font.weight: Font.Bold
                color: Theme.tokens.accent
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "force-upgrade-title"
            width: parent.width
            text: qsTr("upgrade.forceTitle")
            font.pixelSize: 22
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            textFormat: Text.PlainText
            objectName: "force-upgrade-message"
            width: parent.width
            text: qsTr("upgrade.forceMessage")
            font.pixelSize: 15
            color: Theme.tokens.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        DownloadProgressBar {
            visible: page.opening && page.controller !== null && page.controller.androidApkProgressLabel.length > 0
            width: parent.width
            progress: page.controller ? page.controller.androidApkDownloadProgress : 0
            stageText: page.controller ? page.controller.androidApkProgressLabel : ""
        }
        AppButton {
            id: update
            objectName: "force-upgrade-update"
            width: parent.width
            height: 50
            enabled: !page.opening
            text: qsTr("upgrade.updateNow")
            contentItem: Label {
                textFormat: Text.PlainText
                text: update.text
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 25
                color: Theme.tokens.accent
                opacity: update.enabled ? (update.down ? 0.8 : 1) : 0.5
            }
            onClicked: if (page.controller) page.controller.requestOpenUpdate()
        }
    }
}
