import QtQuick
import Merlowave

// A round 30 x 30 speaker button; the accent colour unless a tint is given.
Item {
    id: speakButton
    property color tint: Theme.tokens.accent
    property string label
    signal tapped()
    width: 30
    height: 30
    Accessible.role: Accessible.Button
    Accessible.name: label
    Rectangle {
        anchors.fill: parent
        radius: 15
        color: speakButton.tint
        opacity: speakTap.pressed ? 0.14 : 0
    }
    DictIcon {
        anchors.centerIn: parent
        name: "speaker"
        size: 16
        color: speakButton.tint
    }
    TapHandler {
        id: speakTap
        onTapped: speakButton.tapped()
    }
}
