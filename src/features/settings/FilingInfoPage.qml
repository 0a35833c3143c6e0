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
            flat: true
            text: qsTr("settings.about.icpNumber")
            enabled: SettingsScreens.webViewExists()
            onClicked: App.openWebView(qsTr("settings.about.filingInfo"), SettingsScreens.filingWebsiteUrl())
        }
    }
}
