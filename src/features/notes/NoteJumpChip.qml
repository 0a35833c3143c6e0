import QtQuick
import QtQuick.Controls
import Merlowave

// A pill with a play mark and a time that jumps to that moment; disabled without a handler.
AbstractButton {
    id: chip
    property real positionMs: 0
    property bool active: true
    readonly property color tint: active ? Theme.tokens.accent : Theme.tokens.textTertiary

    enabled: active
    focusPolicy: Qt.NoFocus
    implicitWidth: content.implicitWidth + 18
    implicitHeight: Math.max(24, content.implicitHeight + 8)
    Accessible.name: clock.text
    background: Rectangle {
        radius: height / 2
        color: Theme.alpha(chip.tint, chip.pressed ? 0.18 : 0.10)
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 4
            PlayerIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "play"
                size: 10
                color: chip.tint
            }
            Label {
                id: clock
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: PlayerFormat.formatClock(chip.positionMs)
                font.pixelSize: 12
                font.weight: Font.Bold
                color: chip.tint
            }
        }
    }
}
