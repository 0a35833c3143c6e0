import QtQuick
import QtQuick.Controls
import Merlowave

// The one back control of every page: a round chevron on the surface colour. It closes the current
// route of the nearest navigator (a maybe-pop with `useMaybePop`); with `popsRoute: false` it only
// emits `back` and the page closes itself. Tab reaches it; Enter, Return and Space press it.
AppButton {
    id: control
    objectName: "app-bar-back"
    property bool useMaybePop: false
    property bool popsRoute: true
    signal back()

    implicitWidth: 44
    implicitHeight: 44
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    textColor: Theme.scheme.onSurface
    Accessible.name: qsTr("Back")
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Back")

    // The app's own chevron: the "‹" of each language's font differs in size and weight.
    contentItem: Item {
        implicitWidth: 20
        implicitHeight: 20
        PlayerIcon {
            objectName: "app-bar-back-icon"
            anchors.centerIn: parent
            name: "chevronLeft"
            size: 20
            color: control.textColor
            opacity: control.enabled ? 1 : 0.55
        }
    }
    background: Item {
        implicitWidth: 44
        implicitHeight: 44
        Rectangle {
            id: disc
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: Theme.tokens.surface
            opacity: control.enabled ? 1 : 0.45
        }
        Rectangle {
            anchors.fill: disc
            radius: 20
            color: Theme.tokens.textPrimary
            opacity: !control.enabled ? 0 : control.down ? 0.14 : (control.hovered ? 0.06 : 0)
        }
        FocusRing { anchors.fill: disc; shown: control.visualFocus; ringRadius: 20 }
    }

    onClicked: {
        control.back()
        if (!popsRoute)
            return
        const nav = LayoutRules.navigatorOf(control) || App.navigator
        if (!nav)
            return
        if (useMaybePop)
            nav.maybePop()
        else
            nav.pop()
    }
}
