import QtQuick
import QtQuick.Controls
import Merlowave

// "Aligning subtitles…" with a small spinner, on the surface colour at 92 %.
Rectangle {
    objectName: "aligning-chip"
    implicitWidth: row.implicitWidth + 28
    implicitHeight: 36
    radius: height / 2
    color: Theme.alpha(Theme.tokens.surface, 0.92)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        BusyIndicator {
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            running: true
            // The style draws the spinner in the text colour inside a 6 px padding, which left a dark dot.
            padding: 0
            palette.text: Theme.tokens.accent
            palette.dark: Theme.tokens.accent
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("subtitle.aligning")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
    }
}
