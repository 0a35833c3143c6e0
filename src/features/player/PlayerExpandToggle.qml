import QtQuick
import Merlowave

// The episode page's full-screen toggle for the pane bar (40 x 44).
BarIcon {
    id: toggle
    readonly property PlayerExpansion expansion: PlayerScreens.expansion
    readonly property bool expanded: expansion ? expansion.expanded : false

    objectName: "player-expand-toggle"
    visible: expansion !== null
    implicitWidth: 40
    glyph: expanded ? "exitFullscreen" : "fullscreen"
    iconSize: 18
    label: expanded ? qsTr("a11y.exitFullscreen") : qsTr("a11y.fullscreen")
    onClicked: if (expansion) expansion.toggle()
}
