import QtQuick
import QtQuick.Controls
import Merlowave

// The block for a failed lookup: icon, message and its one way forward.
Item {
    id: block
    property string kind
    signal openSettings()
    signal lookupWithLlm()
    signal retry()

    readonly property var spec: ({
        "localNotDownloaded": { icon: "downloadCircle", message: "dict.localNotDownloaded", button: "localDict.title",
                                buttonIcon: "gear", filled: true, action: "settings" },
        "localMiss": { icon: "magnifier", message: "dict.localMiss", button: "dict.switchOnline",
                       buttonIcon: "globe", filled: true, action: "llm" },
        "rateLimited": { icon: "alertCircle", message: "dict.error.rateLimited", button: "common.retry",
                         buttonIcon: "refresh", filled: false, action: "retry" },
        "unavailable": { icon: "alertCircle", message: "dict.error.unavailable", button: "common.retry",
                         buttonIcon: "refresh", filled: false, action: "retry" },
        "generic": { icon: "alertCircle", message: "dict.error.generic", button: "common.retry",
                     buttonIcon: "refresh", filled: false, action: "retry" }
    })
    readonly property var current: spec[kind] || spec["generic"]

    objectName: "dictionary-error-" + kind
    implicitHeight: visible ? errorColumn.implicitHeight + 24 : 0
    height: implicitHeight

    Column {
        id: errorColumn
        y: 12
        width: block.width
        spacing: 0
        DictIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: block.current.icon
            size: 30
            color: Theme.tokens.textSecondary
        }
        Item { width: 1; height: 10 }
        Text {
            textFormat: Text.PlainText
            objectName: "dictionary-error-message"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr(block.current.message)
            font.pixelSize: 14
            font.family: Theme.fontFamily
            color: Theme.tokens.textPrimary
        }
        Item { width: 1; height: 12 }
        AppButton {
            id: action
            objectName: "dictionary-error-action"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: !block.current.filled
            focusPolicy: Qt.NoFocus
            font.family: Theme.fontFamily
            contentItem: Row {
                spacing: 6
                DictIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: block.current.buttonIcon
                    size: 16
                    color: block.current.filled ? "white" : Theme.tokens.accent
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr(block.current.button)
                    font.pixelSize: 14
                    font.weight: 600
                    font.family: Theme.fontFamily
                    color: block.current.filled ? "white" : Theme.tokens.accent
                }
            }
            background: Rectangle {
                implicitHeight: 38
                radius: 19
                color: block.current.filled ? Theme.tokens.accent : "transparent"
                opacity: action.pressed ? 0.8 : 1
            }
            leftPadding: 18
            rightPadding: 18
            onClicked: {
                if (block.current.action === "settings")
                    block.openSettings()
                else if (block.current.action === "llm")
                    block.lookupWithLlm()
                else
                    block.retry()
            }
        }
    }
}
