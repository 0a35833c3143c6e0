pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/app-info": the build and configuration facts of this copy, and the remote
// runtime configuration as it changes.
SettingsPageFrame {
    id: page
    property var route
    readonly property var routeProperties: route ? route.pageProperties : ({})
    readonly property AppInfoPageController controller:
        SettingsScreens.createAppInfoPage(routeProperties.argument, routeProperties.navId, page)
    readonly property bool webView: SettingsScreens.webViewExists()

    objectName: "app-info-page"
    title: qsTr("settings.appInfo")
    topPadding: 16

    component InfoRow: Item {
        id: infoRow
        property string icon
        // One of the app's own line icons, drawn in place of `icon` (a glyph the fonts may lack).
        property string iconName
        property string title
        property string value
        property bool tappable: false
        signal tapped()
        width: parent ? parent.width : 0
        height: rowContent.implicitHeight + 28
        Row {
            id: rowContent
            x: 16
            y: 14
            width: parent.width - 32
            spacing: 14
            Label {
                visible: infoRow.iconName.length === 0
                textFormat: Text.PlainText
                width: 22
                text: infoRow.icon
                font.pixelSize: 20
                horizontalAlignment: Text.AlignHCenter
                color: Theme.scheme.primary
            }
            PlayerIcon {
                visible: infoRow.iconName.length > 0
                name: infoRow.iconName
                size: 22
                color: Theme.scheme.primary
            }
            Column {
                width: parent.width - 36 - (chev.visible ? chev.width + 14 : 0)
                spacing: 6
                Label {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: infoRow.title
                    font.pixelSize: 16
                    color: Theme.tokens.textPrimary
                }
                Label {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: infoRow.value.length > 0 ? infoRow.value : qsTr("settings.appInfo.empty")
                    font.pixelSize: 14
                    lineHeight: 1.35
                    wrapMode: Text.WrapAnywhere
                    color: infoRow.tappable ? Theme.scheme.primary : Theme.secondaryText
                }
            }
            SettingsTrailingChevron {
                id: chev
                visible: infoRow.tappable
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TapHandler {
            enabled: infoRow.tappable
            onTapped: infoRow.tapped()
        }
    }

    SettingsGroup {
        width: page.columnWidth
        Repeater {
            model: page.controller.rows
            InfoRow {
                required property var modelData
                required property int index
                objectName: "app-info-row-" + index
                icon: modelData.icon
                title: qsTr(modelData.titleKey)
                value: modelData.valueKey.length > 0 ? qsTr(modelData.valueKey) : modelData.value
                tappable: modelData.tappable && page.webView
                onTapped: App.openWebView(qsTr("settings.about.privacyPolicy"), page.controller.privacyPolicyUrl)
            }
        }
    }
    Item { width: 1; height: 20; visible: page.controller.runtimeConfigShown }
    Label {
        textFormat: Text.PlainText
        visible: page.controller.runtimeConfigShown
        leftPadding: 16
        bottomPadding: 8
        text: qsTr("settings.runtimeConfig")
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.secondaryText
    }
    SettingsGroup {
        visible: page.controller.runtimeConfigShown
        width: page.columnWidth
        InfoRow {
            objectName: "app-info-config-version"
            icon: "#"
            title: qsTr("settings.runtimeConfig.version")
            value: page.controller.configVersion
        }
        InfoRow {
            objectName: "app-info-bootstrap-ttl"
            iconName: "clock"
            title: qsTr("settings.runtimeConfig.bootstrapTtl")
            value: page.controller.bootstrapTtl
        }
    }
}
