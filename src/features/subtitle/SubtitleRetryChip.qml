import QtQuick
import Merlowave

// "Failed to load subtitles, please retry" in the error colour; a tap anywhere retries.
Rectangle {
    id: chip
    objectName: "subtitle-retry-chip"
    signal retry()
    implicitWidth: row.implicitWidth + 28
    implicitHeight: 36
    radius: height / 2
    color: Theme.alpha(Theme.tokens.surface, 0.92)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        PlayerIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "refresh"
            size: 15
            color: Theme.scheme.error
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("subtitle.loadFailed")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.scheme.error
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.retry()
    }
}
