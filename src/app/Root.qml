import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Merlowave

// The app's root: the root navigator inside the route wrapper, themed by the controller.
Pane {
    id: root
    objectName: "app-root"
    padding: 0
    focus: true
    font.family: Theme.fontFamily
    // Every tooltip (the attached ones included) in the app's colours, not the style's yellow.
    palette.toolTipBase: Theme.dark ? "#3a3a3c" : "#2c2c2e"
    palette.toolTipText: "white"
    background: Rectangle { color: Theme.tokens.pageBackground }

    onWidthChanged: App.metrics.setSize(Qt.size(width, height))
    onHeightChanged: App.metrics.setSize(Qt.size(width, height))
    Component.onCompleted: App.metrics.setSize(Qt.size(width, height))

    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "title"
        value: App.title
    }
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "color"
        value: Theme.tokens.pageBackground
    }

    Keys.onEscapePressed: App.back()

    // The player keys and their pill wrap the whole body.
    PlaybackShortcuts {
        anchors.fill: parent
        NavigatorView {
            objectName: "root-navigator"
            anchors.fill: parent
            navigator: App.navigator
            wrapRoutes: true
        }
    }
    // The mini player over the root word-detail page.
    GlobalMiniPlayerOverlay {
        anchors.fill: parent
    }
    NoticeOverlay {
        anchors.fill: parent
    }
}
