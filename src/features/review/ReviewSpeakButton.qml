import QtQuick
import Merlowave

// A round speaker button that keeps its press: on a flashcard a tap on it does not turn the card.
Item {
    id: speakButton
    property string label
    signal tapped()
    width: 30
    height: 30
    Accessible.role: Accessible.Button
    Accessible.name: label
    Rectangle {
        anchors.fill: parent
        radius: 15
        color: Theme.tokens.accent
        opacity: area.pressed ? 0.14 : 0
    }
    DictIcon {
        anchors.centerIn: parent
        name: "speaker"
        size: 16
        color: Theme.tokens.accent
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: speakButton.tapped()
    }
}
