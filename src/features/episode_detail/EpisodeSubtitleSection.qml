import QtQuick
import QtQuick.Controls
import Merlowave

// The subtitles of this episode while it plays; otherwise the call to play it.
Item {
    id: section
    required property EpisodeDetailController controller
    signal playRequested()

    objectName: "episode-subtitle-section"

    // The live subtitles: the subtitle controller's current line and its translation.
    Rectangle {
        id: stage
        objectName: "episode-subtitle-stage-area"
        visible: section.controller.showSubtitleStage
        anchors { fill: parent; margins: 16 }
        radius: 18
        color: Theme.tokens.surface
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: section.controller.stageLoading
                running: visible
            }
            Label {
                objectName: "episode-stage-sentence"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: section.controller.stageSentence
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.tokens.textPrimary
            }
            Label {
                width: parent.width
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: section.controller.stageTranslation
                font.pixelSize: 16
                color: Theme.tokens.textSecondary
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text.length > 0
                text: section.controller.folioCounter
                font.family: "Georgia"
                font.pixelSize: 12
                color: Theme.tokens.textTertiary
            }
        }
    }

    Column {
        visible: !stage.visible
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14
        PlayerIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "captions"
            size: 44
            color: Theme.tokens.textSecondary
            opacity: 0.6
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("episodeDetail.subtitle.notPlaying")
            font.pixelSize: 15
            color: Theme.tokens.textSecondary
        }
        EpisodePillButton {
            objectName: "episode-subtitle-play-cta"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("episodeDetail.subtitle.playCta")
            onClicked: section.playRequested()
        }
    }
}
