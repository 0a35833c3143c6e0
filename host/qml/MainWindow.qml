import QtQuick
import QtQuick.Window

Window {
    id: window
    objectName: "main-window"
    minimumWidth: 360
    minimumHeight: 600
    width: 1280
    height: 800
    title: "Merlowave"
    property url appRoot
    Loader {
        anchors.fill: parent
        source: window.appRoot
    }
}
