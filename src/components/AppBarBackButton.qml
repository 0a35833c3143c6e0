import QtQuick
import QtQuick.Controls
import Merlowave
import "Theme.js" as T

// Closes the current route of the nearest navigator: a maybe-pop with `useMaybePop`.
ToolButton {
    id: back
    objectName: "app-bar-back"
    property color color: App.theme.theme.onSurface
    property bool useMaybePop: false
    text: "\u2190"
    font.pixelSize: 20
    palette.buttonText: color
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Back")
    onClicked: {
        const view = T.navigatorViewOf(back)
        const nav = view ? view.navigator : App.navigator
        if (!nav)
            return
        if (useMaybePop)
            nav.maybePop()
        else
            nav.pop()
    }
}
