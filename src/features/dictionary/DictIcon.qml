import QtQuick
import QtQuick.Window
import Merlowave

// The dictionary card's line icons on a 24-unit grid (the paths are the "dict-" names of
// player_icons.cpp). An image per name, size and colour: a change of name redraws it at once
// (a Shape's PathSvg kept its first path on Qt 6.4).
Item {
    id: icon
    property string name
    property real size: 20
    property color color: Theme.tokens.textPrimary

    implicitWidth: size
    implicitHeight: size

    Image {
        objectName: "dict-icon-image"
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        smooth: true
        source: PlayerIcons.thinSource("dict-" + icon.name, icon.size, Screen.devicePixelRatio, icon.color)
    }
}
