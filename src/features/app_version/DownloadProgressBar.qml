import QtQuick
import QtQuick.Controls
import Merlowave

// A thin bar with an optional stage line below; indeterminate (a spinner by the text) at 0.
Column {
    id: bar
    property real progress: 0
    property string stageText
    readonly property real value: Math.max(0, Math.min(1, bar.progress))
    readonly property bool determinate: bar.value > 0
    objectName: "download-progress-bar"
    spacing: 8

    Rectangle {
        width: bar.width
        height: 6
        radius: 3
        color: Theme.alpha(Theme.tokens.textTertiary, 0.25)
        Rectangle {
            objectName: "download-progress-fill"
            visible: bar.determinate
            height: parent.height
            width: parent.width * bar.value
            radius: 3
            color: "#007AFF"
        }
    }
    Row {
        visible: bar.stageText.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        BusyIndicator {
            objectName: "download-progress-spinner"
            visible: !bar.determinate
            width: 14
            height: 14
            running: visible
        }
        Label {
            textFormat: Text.PlainText
            width: Math.min(implicitWidth, bar.width - 20)
            text: bar.stageText
            font.pixelSize: 12
            color: Theme.tokens.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
