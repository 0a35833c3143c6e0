import QtQuick
import QtQuick.Controls
import Merlowave

// The stage's component reads the section through its id, which the engine resolves inside
// components but the linter does not follow.
// qmllint disable unqualified

// The subtitle stage while this episode is the one playing (same show and guid); otherwise the
// call to play it. The stage is made anew each time it shows, over the long-lived subtitle
// controller.
Item {
    id: section
    required property EpisodeDetailController controller
    property bool bookSpread: false
    property bool teleprompter: false
    signal playRequested()

    objectName: "episode-subtitle-section"

    Loader {
        id: stage
        anchors.fill: parent
        active: section.controller.showSubtitleStage
        sourceComponent: Component {
            SubtitleStage {
                bookSpread: section.bookSpread
                teleprompter: section.teleprompter
            }
        }
    }

    Column {
        visible: !stage.active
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
            textFormat: Text.PlainText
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
