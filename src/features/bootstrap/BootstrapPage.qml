import QtQuick
import Merlowave

// "/": a neutral splash while the controller decides where the user goes.
StartSplash {
    id: page
    property NavRoute route
    property string pageName
    objectName: "bootstrap-page"
    pageColor: Theme.tokens.pageBackground
    accentColor: Theme.tokens.accent
    readonly property BootstrapController controller: StartScreens.createBootstrap(page)

    // After the first frame.
    Timer {
        running: true
        interval: 0
        onTriggered: page.controller.start()
    }
}
