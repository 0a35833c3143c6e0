import QtQuick
import QtQuick.Controls
import Merlowave

// The empty state of a queue sheet tab: a music-list icon over the centred text.
Item {
    id: hint
    property string text
    signal tapped()
    implicitHeight: column.implicitHeight + 56

    MouseArea { anchors.fill: parent; onClicked: hint.tapped() }
    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10
        PlayerIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "musicList"
            size: 36
            color: Theme.tokens.textTertiary
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: hint.text
            color: Theme.tokens.textSecondary
            font.pixelSize: 13
        }
    }
}
