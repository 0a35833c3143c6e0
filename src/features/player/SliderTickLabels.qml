pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// Tappable labels under a slider: each a 44 x 44 target centred on its point of the track
// (`position` 0..1 between the insets), the text at its top. `labels`: [{position, label,
// semanticsLabel, emphasis}]; a tap reports the label's index.
Item {
    id: ticks
    property real inset: 16
    property var labels: []
    property string keyPrefix: "slider-tick-"
    signal tapped(int index)

    implicitHeight: 44

    Repeater {
        model: ticks.labels
        delegate: AbstractButton {
            id: target
            required property var modelData
            required property int index
            objectName: ticks.keyPrefix + target.modelData.label
            x: PlayerFormat.tickTargetLeft(ticks.inset, target.modelData.position, ticks.width)
            width: 44
            height: 44
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.name: target.modelData.semanticsLabel
            onClicked: ticks.tapped(target.index)
            background: Rectangle {
                radius: 22
                color: Theme.tokens.accent
                opacity: target.pressed ? 0.14 : target.hovered ? 0.07 : 0
            }
            contentItem: Item {
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    text: target.modelData.label
                    wrapMode: Text.NoWrap
                    color: target.modelData.emphasis ? Theme.tokens.textPrimary : Theme.tokens.textSecondary
                    font.pixelSize: target.modelData.emphasis ? 15 : 12
                    font.weight: target.modelData.emphasis ? Font.ExtraBold : Font.DemiBold
                    font.family: Theme.fontFamily
                    Accessible.ignored: true
                }
            }
        }
    }
}
