import QtQuick
import QtQuick.Controls

// The yardstick for the app's cold start: the least a Qt Quick program can show.
ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    Text {
        anchors.centerIn: parent
        text: "Merlowave"
    }
}
