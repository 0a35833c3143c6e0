import QtQuick
import QtQuick.Controls
import Merlowave

// The player strip at the bottom of the episode page: seek bar and times, speed, sentence
// loop, skips, play/pause, and the study controls behind the "more" toggle. Drawn only while
// `guid` is the loaded episode; one row from 760 px on wide windows, else a seek row over one
// or two rows of equal slots. `trailing`: the page's full-screen toggle, when it has one.
Item {
    id: bar
    property string guid
    property Component trailing: null

    readonly property PaneControlBarController controller: PlayerScreens.createBar(guid, bar)
    readonly property bool wide: controller.wideArrangement(App.metrics.wide, width)
    readonly property int slotCount: (controller.queueAvailable ? 7 : 6) + (trailing ? 1 : 0)

    objectName: "pane-control-bar"
    visible: controller.shown
    implicitHeight: !controller.shown ? 0 : wide ? 60 : compact.implicitHeight + 8

    Binding {
        target: bar.controller
        property: "guid"
        value: bar.guid
    }

    function openSpeedSheet(caller) {
        Dialogs.showAdaptivePopover(caller, speedSheet, 360, { backgroundColor: Theme.tokens.surface })
    }
    function openSleepSheet(caller) {
        Dialogs.showAdaptivePopover(caller, sleepSheet, 360, { backgroundColor: Theme.tokens.surface })
    }
    function openQueueSheet(caller) {
        Dialogs.showAdaptivePopover(caller, queueSheet, 420, { backgroundColor: Theme.tokens.surface })
    }
    function openSubtitleSettings(caller) {
        Dialogs.showAdaptivePopover(caller, subtitleSheet, 380, { backgroundColor: Theme.tokens.surface })
    }

    // The sheets, the controls and the two arrangements read the bar through its id, which the
    // engine resolves inside components and inline components but the linter does not follow.
    // qmllint disable unqualified
    Component {
        id: speedSheet
        SpeedSliderSheet {
            title: qsTr("player.speed")
            defaultSpeed: bar.controller.speed
            onSpeedChosen: (speed) => bar.controller.setSpeed(speed)
        }
    }
    Component {
        id: sleepSheet
        SleepTimerSheet {}
    }
    Component {
        id: queueSheet
        PlayQueueSheet {}
    }
    Component {
        id: subtitleSheet
        SubtitleSettingsSheet {}
    }

    // The controls, made once per arrangement.
    component SeekBar: Slider {
        id: seek
        objectName: "bar-seek"
        from: 0
        to: 1
        value: bar.controller.fraction
        enabled: bar.controller.canScrub
        focusPolicy: Qt.NoFocus
        implicitHeight: 24
        padding: 0
        onMoved: bar.controller.scrubTo(value)
        onPressedChanged: if (!pressed) bar.controller.endScrub(value)
        // The controller announces the position only when its pixel on this track changes.
        Binding {
            target: bar.controller
            property: "trackWidth"
            value: Math.max(0, seek.availableWidth - 10)
        }
        background: Item {
            x: seek.leftPadding
            width: seek.availableWidth
            height: seek.height
            Rectangle {
                x: 5
                width: parent.width - 10
                y: (parent.height - 3) / 2
                height: 3
                radius: 1.5
                color: Theme.tokens.separator
            }
            Rectangle {
                x: 5
                width: seek.visualPosition * (parent.width - 10)
                y: (parent.height - 3) / 2
                height: 3
                radius: 1.5
                color: Theme.tokens.accent
            }
        }
        handle: Rectangle {
            x: seek.leftPadding + seek.visualPosition * (seek.availableWidth - 10)
            y: (seek.height - 10) / 2
            width: 10
            height: 10
            radius: 5
            color: Theme.tokens.accent
        }
    }
    component TimeLabel: Text {
        textFormat: Text.PlainText
        objectName: "bar-time"
        text: bar.controller.timeLabel
        color: Theme.tokens.textSecondary
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.family: Theme.fontFamily
    }
    component SpeedControl: BarIcon {
        id: speedControl
        objectName: "bar-speed"
        implicitWidth: 42
        label: qsTr("player.speed")
        onClicked: bar.openSpeedSheet(speedControl)
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: bar.controller.speedText
            color: Theme.tokens.textPrimary
            font.pixelSize: 13
            font.weight: Font.ExtraBold
            font.family: Theme.fontFamily
        }
    }
    component LoopControl: BarIcon {
        objectName: "bar-sentence-loop"
        glyph: "repeat"
        label: qsTr("player.loopSentence")
        active: bar.controller.sentenceLoopOn
        dimmed: !bar.controller.hasSubtitles
        onClicked: bar.controller.toggleSentenceLoop()
    }
    component SkipControl: BarIcon {
        id: skip
        property bool forward: false
        readonly property int seconds: forward ? bar.controller.skipForwardSeconds : bar.controller.skipBackSeconds
        objectName: forward ? "bar-skip-forward" : "bar-skip-back"
        label: App.fill(qsTr(forward ? "a11y.skipForward" : "a11y.skipBack"), { seconds: seconds })
        onClicked: forward ? bar.controller.skipForward() : bar.controller.skipBackward()
        SkipGlyph {
            anchors.centerIn: parent
            seconds: skip.seconds
            forward: skip.forward
            size: 22
            color: Theme.tokens.textPrimary
        }
    }
    component PlayPause: AbstractButton {
        id: playPause
        property bool large: false
        readonly property real circle: large ? 44 : 36
        objectName: "bar-play-pause"
        implicitWidth: large ? 48 : 44
        implicitHeight: large ? 48 : 44
        focusPolicy: Qt.NoFocus
        Accessible.name: bar.controller.playing ? qsTr("a11y.pause") : qsTr("a11y.play")
        onClicked: bar.controller.togglePlayPause()
        background: Item {}
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: playPause.circle
                height: playPause.circle
                radius: width / 2
                color: Theme.tokens.accent
                opacity: playPause.pressed ? 0.85 : 1
                PlayerIcon {
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: bar.controller.playing ? 0 : 1
                    name: bar.controller.playing ? "pause" : "play"
                    size: playPause.large ? 20 : 17
                    color: "white"
                }
            }
        }
    }
    component QueueControl: BarIcon {
        id: queueControl
        objectName: "bar-queue"
        visible: bar.controller.queueAvailable
        glyph: "list"
        label: qsTr("player.queue.title")
        onClicked: bar.openQueueSheet(queueControl)
    }
    component SleepControl: BarIcon {
        id: sleepControl
        objectName: "bar-sleep-timer"
        glyph: bar.controller.sleepActive ? "moonFilled" : "moon"
        label: qsTr("player.sleepTimer")
        active: bar.controller.sleepActive
        enabled: bar.controller.sleepAvailable
        onClicked: bar.openSleepSheet(sleepControl)
    }
    component StepControl: BarIcon {
        property bool next: false
        objectName: next ? "bar-next-sentence" : "bar-previous-sentence"
        glyph: next ? "skipEnd" : "skipStart"
        iconSize: 17
        label: next ? qsTr("a11y.nextSentence") : qsTr("a11y.prevSentence")
        dimmed: !bar.controller.hasSubtitles
        onClicked: next ? bar.controller.nextSentence() : bar.controller.previousSentence()
    }
    component AbControl: BarIcon {
        id: abControl
        objectName: "bar-ab-loop"
        label: qsTr("player.loopAB")
        active: bar.controller.abOn
        dimmed: !bar.controller.hasSubtitles
        onClicked: bar.controller.cycleAbLoop()
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: bar.controller.abText
            color: abControl.shownColor
            font.pixelSize: 12
            font.weight: Font.ExtraBold
            font.family: Theme.fontFamily
        }
    }
    component SubtitleControl: BarIcon {
        id: subtitleControl
        objectName: "bar-subtitle-settings"
        glyph: "captions"
        label: qsTr("player.subtitleSettings")
        onClicked: bar.openSubtitleSettings(subtitleControl)
    }
    component MoreToggle: BarIcon {
        readonly property bool open: bar.wide ? bar.controller.extrasInline : bar.controller.extraRowOpen
        objectName: "bar-more-toggle"
        glyph: bar.wide ? (open ? "chevronRight" : "chevronLeft") : (open ? "chevronUp" : "chevronDown")
        iconSize: 18
        label: open ? qsTr("a11y.fewerControls") : qsTr("a11y.moreControls")
        active: open
        onClicked: bar.controller.toggleMore(bar.wide)
    }
    component Divider: Rectangle {
        width: 0.5
        height: 24
        color: Theme.tokens.separator
    }
    component Slot: Item {
        default property alias control: slotHolder.data
        width: bar.slotWidth
        height: 48
        Item {
            id: slotHolder
            anchors.centerIn: parent
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    readonly property real slotWidth: PlayerFormat.slotWidth(width - 16, slotCount)

    // Wide: one row.
    Loader {
        anchors.fill: parent
        active: bar.controller.shown && bar.wide
        sourceComponent: Item {
            Row {
                id: wideRight
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 2
                TimeLabel { anchors.verticalCenter: parent.verticalCenter; rightPadding: 10 }
                SpeedControl { anchors.verticalCenter: parent.verticalCenter }
                LoopControl { anchors.verticalCenter: parent.verticalCenter }
                SkipControl { anchors.verticalCenter: parent.verticalCenter }
                PlayPause { anchors.verticalCenter: parent.verticalCenter }
                SkipControl { anchors.verticalCenter: parent.verticalCenter; forward: true }
                Row {
                    visible: bar.controller.extrasInline
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Divider { anchors.verticalCenter: parent.verticalCenter }
                    SleepControl { anchors.verticalCenter: parent.verticalCenter }
                    StepControl { anchors.verticalCenter: parent.verticalCenter }
                    AbControl { anchors.verticalCenter: parent.verticalCenter }
                    StepControl { anchors.verticalCenter: parent.verticalCenter; next: true }
                    SubtitleControl { anchors.verticalCenter: parent.verticalCenter }
                    Divider { anchors.verticalCenter: parent.verticalCenter }
                }
                QueueControl { anchors.verticalCenter: parent.verticalCenter }
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: bar.trailing
                }
                MoreToggle { anchors.verticalCenter: parent.verticalCenter }
            }
            Rectangle {
                id: cover
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                width: 36
                height: 36
                radius: 8
                clip: true
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.tokens.accentLight }
                    GradientStop { position: 1; color: Theme.tokens.accent }
                }
                Image {
                    anchors.fill: parent
                    source: bar.controller.coverUrl
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: 72
                    sourceSize.height: 72
                    asynchronous: true
                }
            }
            SeekBar {
                anchors { left: cover.right; leftMargin: 12; right: wideRight.left; rightMargin: 8 }
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // Compact: a seek row over one or two rows of equal slots.
    Loader {
        id: compact
        width: bar.width
        active: bar.controller.shown && !bar.wide
        sourceComponent: Column {
            id: compactColumn
            width: bar.width
            topPadding: 4
            Item {
                width: compactColumn.width
                height: 28
                SeekBar {
                    anchors { left: parent.left; leftMargin: 16; right: compactTime.left; rightMargin: 10 }
                    anchors.verticalCenter: parent.verticalCenter
                }
                TimeLabel {
                    id: compactTime
                    anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                Slot { SpeedControl {} }
                Slot { LoopControl {} }
                Slot { SkipControl {} }
                Slot { PlayPause { large: true } }
                Slot { SkipControl { forward: true } }
                Slot { visible: bar.controller.queueAvailable; QueueControl {} }
                Slot { visible: bar.trailing !== null; Loader { sourceComponent: bar.trailing } }
                Slot { MoreToggle {} }
            }
            Row {
                visible: bar.controller.extraRowOpen
                anchors.horizontalCenter: parent.horizontalCenter
                Slot { SleepControl {} }
                Slot { StepControl {} }
                Slot { AbControl {} }
                Slot { StepControl { next: true } }
                Slot { SubtitleControl {} }
            }
        }
    }
}
