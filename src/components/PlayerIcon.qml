import QtQuick
import QtQuick.Window
import Merlowave

// The app's line icons (player, catalog rows), drawn on a 24-unit grid (the paths are in
// player_icons.cpp). Each name, size and colour is painted once and shared as one small
// texture, so a list of rows draws no shapes or offscreen layers of its own.
Item {
    id: icon
    property string name
    property real size: 20
    property color color: Theme.tokens.textPrimary

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        smooth: true
        source: PlayerIcons.source(icon.name, icon.size, Screen.devicePixelRatio, icon.color)
    }
}
