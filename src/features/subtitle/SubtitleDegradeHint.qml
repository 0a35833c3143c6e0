import QtQuick
import Merlowave

// Above the list when the mode wants a translation the episode lacks. With the developer
// switch on, it offers (or acknowledges) a translation request.
Item {
    id: hintView
    objectName: "subtitle-degrade-hint"
    // "noTranslation", "requested" or "prompt".
    property string kind: "noTranslation"
    signal translateNow()
    implicitHeight: flow.implicitHeight + 12

    Flow {
        id: flow
        anchors.centerIn: parent
        // From the parts' own widths: childrenRect would measure the wrapped layout and keep the
        // icon on a line of its own.
        width: Math.min(icon.width + gap.width + message.implicitWidth
                        + (action.visible ? action.implicitWidth : 0) + 1, parent.width - 32)
        spacing: 0
        PlayerIcon {
            id: icon
            name: "info"
            size: 13
            color: Theme.tokens.textSecondary
            y: 1
        }
        Item { id: gap; width: 6; height: 1 }
        Text {
            id: message
            textFormat: Text.PlainText
            width: Math.min(implicitWidth, flow.width - icon.width - gap.width)
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.tokens.textSecondary
            text: hintView.kind === "requested" ? qsTr("subtitle.translate.requested")
                : hintView.kind === "prompt" ? qsTr("subtitle.translate.prompt") : qsTr("subtitle.noTranslation")
        }
        Text {
            id: action
            textFormat: Text.PlainText
            objectName: "subtitle-translate-action"
            visible: hintView.kind === "prompt"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            color: Theme.tokens.accent
            text: qsTr("subtitle.translate.action")
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: hintView.translateNow()
            }
        }
    }
}
