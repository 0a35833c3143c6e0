import QtQuick
import Merlowave

// The frosted panel of the tab bar, rail, search button and mini player.
Item {
    id: glass
    default property alias content: body.data
    property real radius: 999
    readonly property bool dark: Theme.dark
    readonly property color base: dark ? Qt.tint(Theme.tokens.surface, Qt.rgba(1, 1, 1, 0.07)) : Theme.tokens.surface
    readonly property real cornerRadius: Math.min(radius, Math.min(width, height) / 2)

    // The shadow: black 40 % (dark) or 18 % (light), 10 down.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: -10
        radius: glass.cornerRadius
        color: Qt.rgba(0, 0, 0, glass.dark ? 0.40 : 0.18)
        opacity: 0.35
    }
    // No blur behind it: light rows beneath a dark panel read through anything short of opaque.
    Rectangle {
        id: panel
        anchors.fill: parent
        radius: glass.cornerRadius
        color: Theme.alpha(glass.base, glass.dark ? 1 : 0.92)
        border.color: glass.dark ? Qt.rgba(1, 1, 1, 0.18) : Theme.alpha(Theme.outlineVariant, 0.8)
        border.width: glass.dark ? 0.5 : 0.8
    }
    Item {
        id: body
        anchors.fill: parent
    }
}
