import QtQuick
import QtQuick.Controls
import Merlowave

// Shown for a screen whose own page has not landed yet.
Item {
    id: page
    property var route
    readonly property var tokens: App.theme.tokens
    objectName: "placeholder-page"
    implicitHeight: 220

    Rectangle { anchors.fill: parent; color: tokens.pageBackground }
    Column {
        anchors.centerIn: parent
        spacing: 10
        width: Math.min(parent.width - 48, 480)
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: route ? (route.pageProperties.pageName || route.name || "") : ""
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: tokens.textPrimary
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: route && route.name ? route.name : ""
            color: tokens.textTertiary
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: route && route.form === NavRoute.Dialog
            text: (App.locale, App.tr("common.close"))
            onClicked: App.navigator.close(route, null)
        }
    }
}
