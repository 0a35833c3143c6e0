import QtQuick
import QtQuick.Controls
import Merlowave

// The compact outlined button of the show header's developer tools: a small icon and label.
AbstractButton {
    id: button
    property string iconName
    property string label
    height: 32
    width: content.implicitWidth + 24
    hoverEnabled: true
    background: Rectangle {
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Theme.tokens.accent
        opacity: button.pressed ? 0.7 : 1
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 5
            PlayerIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 14
                color: Theme.tokens.accent
            }
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.tokens.accent
            }
        }
    }
}
