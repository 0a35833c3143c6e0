import QtQuick
import QtQuick.Window

// Shows the library's start splash (the launch view) until the library's root is up; the root
// opens on the same splash, so the hand-off shows no change.
Window {
    id: window
    objectName: "main-window"
    minimumWidth: 360
    minimumHeight: 600
    width: 1280
    height: 800
    title: "Merlowave"
    // Set by the host before the window is made.
    property url launchView
    property color launchColor: "white"
    property color launchAccent: "black"
    property url appRoot
    color: launchColor

    Loader {
        objectName: "launch-view"
        anchors.fill: parent
        active: rootView.status !== Loader.Ready
        Component.onCompleted: setSource(window.launchView,
            { "pageColor": window.launchColor, "accentColor": window.launchAccent })
    }
    Loader {
        id: rootView
        anchors.fill: parent
        source: window.appRoot
    }
}
