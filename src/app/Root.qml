import QtQuick

Rectangle {
    objectName: "app-root"
    color: "#FFF8F4"
    Text {
        anchors.centerIn: parent
        text: "Merlowave"
        font.pixelSize: 28
    }
}
