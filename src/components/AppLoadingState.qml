import QtQuick
import QtQuick.Controls

Item {
    objectName: "app-loading-state"
    implicitWidth: 80
    implicitHeight: 80
    BusyIndicator { anchors.centerIn: parent; running: parent.visible }
}
