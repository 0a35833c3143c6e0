import QtQuick
import QtQuick.Controls
import Merlowave

// Closes the current route of the nearest navigator: a maybe-pop with `useMaybePop`.
AppButton {
    id: back
    objectName: "app-bar-back"
    property color color: Theme.scheme.onSurface
    property bool useMaybePop: false
    flat: true
    leftPadding: 10
    rightPadding: 10
    text: "\u2190"
    font.pixelSize: 20
    textColor: color
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Back")
    onClicked: {
        const nav = LayoutRules.navigatorOf(back) || App.navigator
        if (!nav)
            return
        if (useMaybePop)
            nav.maybePop()
        else
            nav.pop()
    }
}
