import QtQuick
import QtQuick.Controls
import Merlowave

// The sleep sheet's body: the end-of-episode switch, the time left, the minute slider with its
// labels and the two 5-minute chevrons. Every choice applies at once.
Column {
    id: sheet
    property var dialog: null
    readonly property SleepSheetController controller: PlayerScreens.createSleepSheet(sheet)

    objectName: "sleep-sheet"
    width: parent ? parent.width : 360
    topPadding: 18
    bottomPadding: 16
    spacing: 8

    Item {
        width: sheet.width
        height: 32
        Text {
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: qsTr("player.sleepTimer")
            color: Theme.tokens.textPrimary
            font.pixelSize: 16
            font.weight: Font.Bold
            font.family: Theme.fontFamily
        }
        Row {
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            spacing: 6
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("player.sleepTimer.endOfEpisode")
                color: Theme.tokens.textSecondary
                font.pixelSize: 12
                font.family: Theme.fontFamily
            }
            AppSwitch {
                id: endSwitch
                objectName: "sleep-end-of-episode"
                anchors.verticalCenter: parent.verticalCenter
                checked: sheet.controller.endOfEpisode
                focusPolicy: Qt.NoFocus
                onToggled: sheet.controller.setEndOfEpisode(checked)
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "sleep-remaining"
        visible: sheet.controller.hasRemaining
        x: 20
        text: App.fill(qsTr("player.sleepTimer.remaining"), { time: sheet.controller.remainingText })
        color: Theme.tokens.accent
        font.pixelSize: 13
        font.weight: Font.DemiBold
        font.family: Theme.fontFamily
    }
    Slider {
        id: minutes
        objectName: "sleep-minutes-slider"
        x: 8
        width: sheet.width - 16
        height: 40
        from: 0
        to: 120
        stepSize: 1
        snapMode: Slider.SnapAlways
        value: sheet.controller.minutes
        focusPolicy: Qt.NoFocus
        readonly property string valueLabel: sheet.controller.minutes === 0
            ? qsTr("player.sleepTimer.offLabel")
            : App.fill(qsTr("player.sleepTimer.minutes"), { minutes: sheet.controller.minutes })
        onMoved: {
            if (pressed)
                sheet.controller.dragTo(value)
            else
                sheet.controller.endDrag(value)
        }
        onPressedChanged: if (!pressed) sheet.controller.endDrag(value)

        background: Item {
            x: minutes.leftPadding
            width: minutes.availableWidth
            height: minutes.height
            Rectangle {
                x: 8
                width: parent.width - 16
                y: (parent.height - 3) / 2
                height: 3
                radius: 1.5
                color: Theme.tokens.separator
            }
            Rectangle {
                x: 8
                width: minutes.visualPosition * (parent.width - 16)
                y: (parent.height - 3) / 2
                height: 3
                radius: 1.5
                color: Theme.tokens.accent
            }
        }
        handle: Item {
            x: minutes.leftPadding + minutes.visualPosition * (minutes.availableWidth - 16)
            y: (minutes.height - 16) / 2
            width: 16
            height: 16
            Rectangle {
                anchors.centerIn: parent
                visible: minutes.pressed
                width: 36
                height: 36
                radius: 18
                color: Theme.alpha(Theme.tokens.accent, 0.16)
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Theme.tokens.accent
            }
            // The value indicator while dragging.
            Rectangle {
                objectName: "sleep-minutes-indicator"
                visible: minutes.pressed
                anchors.horizontalCenter: parent.horizontalCenter
                y: -height - 10
                width: indicatorText.implicitWidth + 16
                height: 26
                radius: 13
                color: Theme.tokens.accent
                Text {
                    id: indicatorText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: minutes.valueLabel
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    font.family: Theme.fontFamily
                }
            }
        }
        Accessible.name: qsTr("player.sleepTimer")
        Accessible.description: valueLabel
    }
    SliderTickLabels {
        x: 8
        width: sheet.width - 16
        keyPrefix: "sleep-label-"
        readonly property string offText: qsTr("player.sleepTimer.offLabel")
        readonly property string minutesText: qsTr("player.sleepTimer.minutes")
        labels: [
            { position: 0, label: "0", minutes: 0, emphasis: false, semanticsLabel: offText },
            { position: 0.25, label: "30", minutes: 30, emphasis: true, semanticsLabel: App.fill(minutesText, { minutes: 30 }) },
            { position: 0.5, label: "60", minutes: 60, emphasis: true, semanticsLabel: App.fill(minutesText, { minutes: 60 }) },
            { position: 0.75, label: "90", minutes: 90, emphasis: true, semanticsLabel: App.fill(minutesText, { minutes: 90 }) },
            { position: 1, label: "120", minutes: 120, emphasis: false, semanticsLabel: App.fill(minutesText, { minutes: 120 }) }
        ]
        onTapped: (index) => sheet.controller.select(labels[index].minutes)
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 24
        ChevronButton {
            objectName: "sleep-decrease"
            forward: false
            label: qsTr("player.sleepTimer.decrease")
            enabled: sheet.controller.canDecrease
            onClicked: sheet.controller.decrease()
        }
        ChevronButton {
            objectName: "sleep-increase"
            label: qsTr("player.sleepTimer.increase")
            enabled: sheet.controller.canIncrease
            onClicked: sheet.controller.increase()
        }
    }
}
