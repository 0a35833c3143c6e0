import QtQuick
import QtQuick.Controls
import Merlowave

// Detail pane root on wide windows until the wide layout's own placeholder lands.
Rectangle {
    property int navId: 0
    objectName: "empty-pane-placeholder"
    color: Theme.tokens.pageBackground
    Label {
        anchors.centerIn: parent
        text: qsTr("app.name")
        font.pixelSize: 28
        font.weight: Font.DemiBold
        color: Theme.tokens.badgeNoneForeground
    }
}
