import QtQuick
import QtQuick.Controls.Basic
import MerlowaveHost.Lookup

// Why the lookup failed and what to do: the action's symbol, the message, and the action
// button, which sends the action back unchanged.
Column {
    id: block
    required property var cardState
    required property var appearance
    required property QtObject panelModel
    readonly property bool filled: LookupRules.errorButtonFilled(cardState.errorAction)

    objectName: "status-error"
    topPadding: 12
    bottomPadding: 12
    spacing: 10

    LookupSymbol {
        objectName: "error-icon"
        anchors.horizontalCenter: parent.horizontalCenter
        name: LookupRules.errorIcon(block.cardState.errorAction)
        size: 26
        color: block.appearance.secondaryText
    }
    Text {
        textFormat: Text.PlainText
        objectName: "error-message"
        width: block.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: block.cardState.errorMessage
        font.pixelSize: 14
        color: block.appearance.text
    }
    AbstractButton {
        id: action
        objectName: "error-action"
        anchors.horizontalCenter: parent.horizontalCenter
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 6
        bottomPadding: 6
        implicitWidth: leftPadding + label.implicitWidth + rightPadding
        implicitHeight: topPadding + Math.max(label.implicitHeight, labelMetrics.height) + bottomPadding
        Accessible.name: block.cardState.errorActionLabel
        onClicked: block.panelModel.send("action", { "action": block.cardState.errorAction })

        FontMetrics {
            id: labelMetrics
            font: label.font
        }
        background: Rectangle {
            radius: height / 2
            color: block.filled ? block.appearance.accent : "transparent"
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: block.filled ? "black" : block.appearance.accent
                opacity: action.pressed ? 0.16 : action.hovered ? 0.08 : 0
            }
        }
        contentItem: Text {
            textFormat: Text.PlainText
            id: label
            text: block.cardState.errorActionLabel
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: block.filled ? "white" : block.appearance.accent
        }
    }
}
