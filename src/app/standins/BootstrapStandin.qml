import QtQuick
import Merlowave

// "/" until the bootstrap page lands: straight on to the main shell.
Item {
    property var route
    objectName: "bootstrap-standin"
    Component.onCompleted: Qt.callLater(function() { App.replaceRoot("/home") })
}
