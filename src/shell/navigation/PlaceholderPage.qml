import QtQuick
import QtQuick.Controls
import Merlowave

// Shown for a route whose page file is missing: names the route, so a wrong path is plain to see.
Item {
    id: page
    property var route
    objectName: "placeholder-page"
    implicitHeight: 220

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }
    Column {
        anchors.centerIn: parent
        spacing: 10
        width: Math.min(parent.width - 48, 480)
        Label {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.route ? (page.route.pageProperties.pageName || route.name || "") : ""
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.route && page.route.name ? route.name : ""
            color: Theme.tokens.textTertiary
        }
        AppButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.route && page.route.form === NavRoute.Dialog
            text: qsTr("common.close")
            onClicked: App.navigator.close(page.route, null)
        }
    }
}
