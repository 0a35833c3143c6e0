pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// "/" until the bootstrap page lands: straight on to the main shell.
Item {
    property var route
    objectName: "bootstrap-standin"
    Timer { running: true; interval: 0; onTriggered: App.replaceRoot("/home") }
}
