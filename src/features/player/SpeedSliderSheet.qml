import QtQuick
import Merlowave

// The speed sheet's body: header with the live speed, the ruler, the four speed labels and the
// two step chevrons. Every change reaches `speedChosen` at once; nothing is confirmed.
Column {
    id: sheet
    property var dialog: null
    property string title
    property real defaultSpeed: 1.0
    signal speedChosen(real speed)

    objectName: "speed-sheet"
    width: parent ? parent.width : 360
    topPadding: 18
    bottomPadding: 16
    spacing: 6

    SpeedSheetController {
        id: speeds
        onSpeedChosen: (speed) => sheet.speedChosen(speed)
    }
    Component.onCompleted: speeds.defaultSpeed = sheet.defaultSpeed

    Item {
        width: sheet.width
        height: 28
        Text {
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: sheet.title
            color: Theme.tokens.textPrimary
            font.pixelSize: 16
            font.weight: Font.Bold
            font.family: Theme.fontFamily
        }
        Text {
            textFormat: Text.PlainText
            objectName: "speed-sheet-value"
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            text: speeds.speedText
            color: Theme.tokens.accent
            font.pixelSize: 16
            font.weight: Font.Bold
            font.family: Theme.fontFamily
        }
    }
    SpeedRuler {
        x: 8
        width: sheet.width - 16
        controller: speeds
        title: sheet.title
    }
    SliderTickLabels {
        x: 8
        width: sheet.width - 16
        keyPrefix: "speed-label-"
        labels: [
            { position: 0, label: PlayerFormat.speedText(0.5), semanticsLabel: PlayerFormat.speedText(0.5), speed: 0.5 },
            { position: 1 / 3, label: PlayerFormat.speedText(1.0), semanticsLabel: PlayerFormat.speedText(1.0), speed: 1.0 },
            { position: 2 / 3, label: PlayerFormat.speedText(1.5), semanticsLabel: PlayerFormat.speedText(1.5), speed: 1.5 },
            { position: 1, label: PlayerFormat.speedText(2.0), semanticsLabel: PlayerFormat.speedText(2.0), speed: 2.0 }
        ]
        onTapped: (index) => speeds.choose(labels[index].speed)
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 24
        ChevronButton {
            objectName: "speed-slower"
            forward: false
            label: qsTr("player.speed.slower")
            enabled: speeds.canSlower
            onClicked: speeds.step(-1)
        }
        ChevronButton {
            objectName: "speed-faster"
            label: qsTr("player.speed.faster")
            enabled: speeds.canFaster
            onClicked: speeds.step(1)
        }
    }
}
