import QtQuick
import QtQuick.Controls
import Merlowave

// The round play button of an episode row (40/15) and of the episode page (56/20): play/pause
// for the loaded episode, else `play()` for the owner to start it.
AbstractButton {
    id: button
    property string guid
    property real size: 40
    property real iconSize: 15
    signal play()

    readonly property EpisodePlayState playState: PlayerScreens.createPlayState(guid, button)
    readonly property bool showsPause: playState.playing

    objectName: "episode-play-button"
    implicitWidth: size
    implicitHeight: size
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: showsPause ? qsTr("a11y.pause") : qsTr("a11y.play")

    Binding {
        target: button.playState
        property: "guid"
        value: button.guid
    }
    Connections {
        target: button.playState
        function onPlayRequested() { button.play() }
    }
    onClicked: playState.activate()

    background: Rectangle {
        radius: width / 2
        color: Theme.tokens.accentSoft
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.tokens.accent
            opacity: button.pressed ? 0.16 : button.hovered ? 0.08 : 0
        }
    }
    contentItem: Item {
        PlayerIcon {
            objectName: button.showsPause ? "episode-play-button-pause" : "episode-play-button-play"
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: button.showsPause ? 0 : button.iconSize * 0.06
            name: button.showsPause ? "pause" : "play"
            size: button.iconSize
            color: Theme.tokens.accent
        }
    }
}
