import QtQuick
import Merlowave

// The keyboard pill's content on a frosted surface: the skip glyph, the play state, or the
// speaker with the volume percent.
GlassSurface {
    id: pill
    required property PlaybackShortcutsController controller
    readonly property string kind: controller.hudKind

    width: row.implicitWidth + 36
    height: 52

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        SkipGlyph {
            visible: pill.kind === "skip"
            anchors.verticalCenter: parent.verticalCenter
            seconds: pill.controller.hudSeconds
            forward: pill.controller.hudForward
            size: 28
        }
        PlayerIcon {
            objectName: "keyboard-hud-" + (pill.controller.hudPlaying ? "play" : "pause")
            visible: pill.kind === "playState"
            anchors.verticalCenter: parent.verticalCenter
            name: pill.controller.hudPlaying ? "play" : "pause"
            size: 26
        }
        PlayerIcon {
            visible: pill.kind === "volume"
            anchors.verticalCenter: parent.verticalCenter
            name: ["speakerMuted", "speakerLow", "speakerHigh"][pill.controller.hudVolumeLevel]
            size: 24
        }
        Text {
            textFormat: Text.PlainText
            objectName: "keyboard-hud-percent"
            visible: pill.kind === "volume"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.controller.hudPercent + "%"
            color: Theme.tokens.textPrimary
            font.pixelSize: 17
            font.weight: Font.Bold
            font.family: Theme.fontFamily
        }
    }
}
