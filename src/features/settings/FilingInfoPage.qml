import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/filing-info": the app's regulatory filing number.
SettingsPageFrame {
    id: page
    property var route
    objectName: "filing-page"
    title: qsTr("settings.about.filingInfo")
    topPadding: 72
    readonly property string number: SettingsScreens.filingNumber()

    Column {
        width: page.columnWidth
        spacing: 10
        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("settings.about.filingAppNumber")
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
        AppButton {
            objectName: "filing-number"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.number.length > 0
            flat: true
            text: page.number
            enabled: SettingsScreens.webViewExists()
            onClicked: App.openWebView(qsTr("settings.about.filingInfo"), SettingsScreens.filingWebsiteUrl())
        }
        // A deployment without a number has nothing to look up on the filing site.
        Label {
            objectName: "filing-number-empty"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.number.length === 0
            text: qsTr("settings.appInfo.empty")
            font.pixelSize: 15
            color: Theme.tokens.textSecondary
        }
    }
}
