pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The skip-step editor (body of a 400 wide popover): the title and the value, a 5..60 slider
// in whole seconds with a mark every 5 s, and the two ends. Every step is reported at once.
Column {
    id: sheet
    property var dialog: null
    property string title
    property int initialSeconds: 15
    property int seconds: PlayerFormat.clampSkip(initialSeconds)
    signal secondsChosen(int seconds)

    objectName: "skip-seconds-sheet"
    width: parent ? parent.width : 400
    topPadding: 18
    bottomPadding: 18
    spacing: 6

    Item {
        width: sheet.width
        height: 28
        Label {
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: sheet.title
            color: Theme.tokens.textPrimary
            font.pixelSize: 16
            font.weight: Font.Bold
        }
        Label {
            textFormat: Text.PlainText
            objectName: "skip-seconds-value"
            anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
            text: App.fill(qsTr("settings.playback.seconds"), { seconds: sheet.seconds })
            color: Theme.tokens.accent
            font.pixelSize: 16
            font.weight: Font.Bold
        }
    }
    Slider {
        id: slider
        objectName: "skip-seconds-slider"
        x: 8
        width: sheet.width - 16
        from: 5
        to: 60
        stepSize: 1
        snapMode: Slider.SnapAlways
        value: sheet.seconds
        onMoved: {
            const s = PlayerFormat.skipSliderSeconds(value)
            if (s !== sheet.seconds) {
                sheet.seconds = s
                sheet.secondsChosen(s)
            }
        }
        ToolTip {
            parent: slider.handle
            visible: slider.pressed
            text: sheet.seconds
        }
        // Marks at 5, 10, ... 60 s: active up to the thumb, inactive after it.
        Repeater {
            model: 56
            Rectangle {
                required property int index
                readonly property real offset: index * slider.availableWidth / 55
                visible: PlayerFormat.skipTickDrawn(offset, slider.availableWidth)
                x: slider.leftPadding + offset - width / 2
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                z: -1
                width: 1.5
                height: 8
                radius: 1
                color: Theme.alpha(Theme.tokens.textSecondary, index <= slider.value - 5 ? 0.6 : 0.35)
            }
        }
    }
    Item {
        width: sheet.width
        height: 18
        Label {
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 20 }
            text: App.fill(qsTr("settings.playback.seconds"), { seconds: 5 })
            font.pixelSize: 12
            color: Theme.tokens.textSecondary
        }
        Label {
            textFormat: Text.PlainText
            anchors { right: parent.right; rightMargin: 20 }
            text: App.fill(qsTr("settings.playback.seconds"), { seconds: 60 })
            font.pixelSize: 12
            color: Theme.tokens.textSecondary
        }
    }
}
