pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The play queue sheet (the body of a 420 wide adaptive popover): the queue with its current
// or parked head and the rows behind it (drag the handle to reorder, swipe left to delete),
// the temporary list of one show, and the played history. Starting an episode from a row
// closes the sheet; a row's play button does not.
Item {
    id: sheet
    property var dialog: null
    readonly property PlayQueueSheetController controller: PlayerScreens.createQueueSheet(sheet)
    readonly property real rowHeight: 64
    readonly property real windowHeight: Window.height > 0 ? Window.height : 800
    readonly property real maxHeight: Math.max(220, windowHeight * 0.6)
    readonly property real bodyMax: maxHeight - header.height
    readonly property var currentBody: controller.tab === 1 ? tempTab : controller.tab === 2 ? historyTab : queueTab

    objectName: "play-queue-sheet"
    width: parent ? parent.width : 420
    height: Math.min(maxHeight, header.height + currentBody.desiredHeight)

    function close() {
        if (dialog)
            dialog.done(null)
    }

    Item {
        id: header
        width: parent.width
        height: tabs.implicitHeight + 28
        AppSegmentedControl {
            id: tabs
            anchors.centerIn: parent
            availableWidth: sheet.width - 32
            segments: [
                { value: 0, label: qsTr("player.queue.tabQueue"), key: "queue-tab-0" },
                { value: 1, label: qsTr("player.queue.tabTemp"), key: "queue-tab-1" },
                { value: 2, label: qsTr("player.queue.tabHistory"), key: "queue-tab-2" }
            ]
            value: sheet.controller.tab
            onChanged: function(value) { sheet.controller.tab = value }
        }
    }

    // Queue tab.
    Item {
        id: queueTab
        objectName: "queue-tab-queue"
        readonly property bool hasHead: sheet.controller.hasHead
        readonly property real listHeight: upNextList.count * sheet.rowHeight
        readonly property real desiredHeight: hasHead
            ? sheet.rowHeight + upNextHeading.height + (upNextList.count > 0 ? listHeight : upNextEmpty.height) + 12
            : queueEmpty.implicitHeight
        visible: sheet.controller.tab === 0
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        QueueEmptyHint {
            id: queueEmpty
            visible: !queueTab.hasHead
            width: parent.width
            text: qsTr("player.queue.empty")
        }
        QueueRow {
            id: headRow
            objectName: "queue-current"
            visible: queueTab.hasHead
            width: parent.width
            height: sheet.rowHeight
            readonly property var head: sheet.controller.head
            title: head.title || ""
            subtitle: head.subtitle || ""
            coverUrl: head.coverUrl || ""
            storedProgress: head.storedProgress !== undefined ? head.storedProgress : -1
            live: head.live === true
            liveProgress: sheet.controller.liveProgress
            badge: head.badge || ""
            showsPause: head.live === true && sheet.controller.playing
            playKey: "row-play-" + (head.showId || "") + "-" + (head.guid || "")
            onTapped: { sheet.controller.playQueueAt(0); sheet.close() }
            onPlayPressed: sheet.controller.rowPlayPressed(0, 0)
        }
        Label {
            id: upNextHeading
            textFormat: Text.PlainText
            visible: queueTab.hasHead
            anchors { top: headRow.bottom; left: parent.left; leftMargin: 16 }
            height: 32
            verticalAlignment: Text.AlignVCenter
            text: qsTr("player.queue.upNext")
            font.pixelSize: 13
            font.weight: Font.Bold
            color: Theme.tokens.textSecondary
        }
        Label {
            id: upNextEmpty
            textFormat: Text.PlainText
            objectName: "queue-up-next-empty"
            visible: queueTab.hasHead && upNextList.count === 0
            anchors { top: upNextHeading.bottom; left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16 }
            height: implicitHeight + 16
            wrapMode: Text.Wrap
            text: qsTr("player.queue.upNextEmpty")
            font.pixelSize: 13
            color: Theme.tokens.textTertiary
        }
        ListView {
            id: upNextList
            objectName: "queue-up-next"
            visible: queueTab.hasHead
            anchors { top: upNextHeading.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            model: sheet.controller.upNext
            delegate: SwipeDelegate {
                id: upNextRow
                required property int index
                required property string rowKey
                required property string showId
                required property string guid
                required property string title
                required property string subtitle
                required property string coverUrl
                required property real storedProgress

                objectName: rowKey
                width: ListView.view ? ListView.view.width : 0
                height: sheet.rowHeight
                padding: 0
                z: handle.drag.active ? 2 : 1
                onClicked: { sheet.controller.playQueueAt(index + 1); sheet.close() }
                background: Rectangle {
                    color: handle.drag.active ? Theme.alpha(Theme.tokens.accent, 0.08) : Theme.tokens.surface
                }
                contentItem: QueueRow {
                    tapEnabled: false
                    title: upNextRow.title
                    subtitle: upNextRow.subtitle
                    coverUrl: upNextRow.coverUrl
                    storedProgress: upNextRow.storedProgress
                    trailingIcon: "dragHandle"
                    showsPause: false
                    playKey: "row-play-" + upNextRow.showId + "-" + upNextRow.guid
                    onPlayPressed: sheet.controller.rowPlayPressed(0, upNextRow.index + 1)
                    // The handle: drag the row to its new place.
                    MouseArea {
                        id: handle
                        objectName: "queue-drag-" + upNextRow.showId + "-" + upNextRow.guid
                        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                        width: 52
                        cursorShape: Qt.OpenHandCursor
                        preventStealing: true
                        drag.target: upNextRow
                        drag.axis: Drag.YAxis
                        drag.minimumY: 0
                        drag.maximumY: Math.max(0, (upNextList.count - 1) * sheet.rowHeight)
                        drag.threshold: 4
                        onReleased: {
                            const target = Math.max(0, Math.min(upNextList.count - 1,
                                Math.round(upNextRow.y / sheet.rowHeight)))
                            if (target !== upNextRow.index)
                                sheet.controller.moveUpNext(upNextRow.index, target)
                            upNextList.forceLayout()
                            upNextRow.y = upNextRow.index * sheet.rowHeight
                        }
                    }
                }
                swipe.right: Rectangle {
                    objectName: "queue-delete-" + upNextRow.showId + "-" + upNextRow.guid
                    width: 104
                    height: parent.height
                    anchors.right: parent.right
                    color: Theme.scheme.error
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        PlayerIcon { anchors.verticalCenter: parent.verticalCenter; name: "trash"; size: 18; color: "white" }
                        Label {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("common.delete")
                            color: "white"
                            font.weight: Font.Bold
                        }
                    }
                    // Clickable once the swipe is complete.
                    SwipeDelegate.onClicked: sheet.controller.removeUpNext(upNextRow.index)
                }
            }
        }
    }

    // Temporary list tab.
    Item {
        id: tempTab
        objectName: "queue-tab-temp"
        readonly property string state_: sheet.controller.tempState
        readonly property real headerHeight: state_ === "none" ? 0 : tempHeader.height + (parkedHint.visible ? parkedHint.height : 0)
        readonly property real desiredHeight: state_ === "none" ? tempEmpty.implicitHeight
            : state_ === "list" ? headerHeight + tempList.count * sheet.rowHeight + 8
            : headerHeight + Math.max(tempError.implicitHeight, 96)
        property bool aligned: false
        property int alignAttempts: 0
        visible: sheet.controller.tab === 1
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        onVisibleChanged: if (visible) sheet.controller.tempShown()
        Component.onCompleted: if (visible) sheet.controller.tempShown()

        function alignCurrent() {
            if (!visible || aligned || tempList.count === 0)
                return
            const index = sheet.controller.tempCurrentIndex
            if (index < 0)
                return
            tempList.positionViewAtIndex(index, ListView.Beginning)
            alignAttempts += 1
            if (alignAttempts >= 3)
                aligned = true
            else
                alignTimer.start()
        }
        Timer { id: alignTimer; interval: 0; onTriggered: tempTab.alignCurrent() }
        Connections {
            target: tempList
            function onCountChanged() { alignTimer.start() }
        }
        onHeightChanged: alignTimer.start()

        QueueEmptyHint {
            id: tempEmpty
            visible: tempTab.state_ === "none"
            width: parent.width
            text: qsTr("player.queue.tempEmpty")
        }
        Item {
            id: tempHeader
            visible: tempTab.state_ !== "none"
            width: parent.width
            height: 44
            Label {
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 16; right: directionButton.left; rightMargin: 8
                          verticalCenter: parent.verticalCenter }
                text: sheet.controller.tempShowTitle
                font.weight: Font.Bold
                font.pixelSize: 15
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.tokens.textPrimary
            }
            AbstractButton {
                id: directionButton
                objectName: "temp-direction-toggle"
                anchors { right: clearButton.left; rightMargin: 4; verticalCenter: parent.verticalCenter }
                height: 32
                width: directionRow.implicitWidth + 16
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.Button
                Accessible.name: directionLabel.text
                onClicked: sheet.controller.toggleTempDirection()
                background: Rectangle {
                    radius: 16
                    color: Theme.alpha(Theme.tokens.accent, directionButton.pressed ? 0.16 : 0.08)
                }
                contentItem: Item {
                    Row {
                        id: directionRow
                        anchors.centerIn: parent
                        spacing: 4
                        PlayerIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: sheet.controller.tempNewestFirst ? "arrowDown" : "arrowUp"
                            size: 14
                            color: Theme.tokens.accent
                        }
                        Label {
                            id: directionLabel
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.controller.tempNewestFirst ? qsTr("player.queue.newestFirst") : qsTr("player.queue.oldestFirst")
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.tokens.accent
                        }
                    }
                }
            }
            AbstractButton {
                id: clearButton
                objectName: "temp-clear"
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                width: 40
                height: 40
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("common.clear")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("common.clear")
                onClicked: {
                    const controller = sheet.controller
                    Dialogs.showConfirmDialog(clearButton, qsTr("common.clear"), qsTr("player.queue.tempClearConfirm"),
                        { title: qsTr("player.queue.tabTemp"), destructive: true },
                        function(confirmed) { if (confirmed) controller.clearTemp() })
                }
                background: Rectangle {
                    radius: 20
                    color: Theme.tokens.accent
                    opacity: clearButton.pressed ? 0.14 : clearButton.hovered ? 0.07 : 0
                }
                contentItem: Item {
                    PlayerIcon { anchors.centerIn: parent; name: "trash"; size: 18; color: Theme.tokens.textSecondary }
                }
            }
        }
        Label {
            id: parkedHint
            textFormat: Text.PlainText
            objectName: "temp-parked-hint"
            visible: tempTab.state_ !== "none" && sheet.controller.tempParked
            anchors { top: tempHeader.bottom; left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16 }
            height: implicitHeight + 8
            wrapMode: Text.Wrap
            text: qsTr("player.queue.tempParkedHint")
            font.pixelSize: 12
            color: Theme.tokens.textSecondary
        }
        BusyIndicator {
            objectName: "temp-loading"
            visible: tempTab.state_ === "loading"
            running: visible
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: tempTab.headerHeight + 20 }
        }
        QueueEmptyHint {
            id: tempError
            objectName: "temp-error"
            visible: tempTab.state_ === "error"
            anchors { top: parent.top; topMargin: tempTab.headerHeight }
            width: parent.width
            text: qsTr("player.queue.tempError")
            onTapped: sheet.controller.retryTemp()
        }
        ListView {
            id: tempList
            objectName: "temp-list"
            visible: tempTab.state_ === "list"
            anchors { top: parent.top; topMargin: tempTab.headerHeight; left: parent.left; right: parent.right; bottom: parent.bottom }
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.controller.tempRows
            delegate: QueueRow {
                id: tempRow
                required property int index
                required property string rowKey
                required property string showId
                required property string guid
                required property bool checkmark
                required title
                required subtitle
                required coverUrl
                required storedProgress
                required live
                required badge
                required badgeMuted
                required dimmed
                objectName: rowKey
                width: ListView.view ? ListView.view.width : 0
                height: sheet.rowHeight
                liveProgress: sheet.controller.liveProgress
                trailingIcon: checkmark ? "check" : ""
                showsPause: live && sheet.controller.playing
                playKey: "row-play-" + showId + "-" + guid
                onTapped: { sheet.controller.playTemp(index); sheet.close() }
                onPlayPressed: sheet.controller.rowPlayPressed(1, index)
            }
        }
    }

    // History tab.
    Item {
        id: historyTab
        objectName: "queue-tab-history"
        readonly property real desiredHeight: historyList.count > 0 ? historyList.count * sheet.rowHeight + 8 : historyEmpty.implicitHeight
        visible: sheet.controller.tab === 2
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        QueueEmptyHint {
            id: historyEmpty
            visible: historyList.count === 0
            width: parent.width
            text: qsTr("player.queue.historyEmpty")
        }
        ListView {
            id: historyList
            objectName: "history-list"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.controller.historyRows
            delegate: QueueRow {
                id: historyRow
                required property int index
                required property string rowKey
                required property string showId
                required property string guid
                required title
                required subtitle
                required coverUrl
                objectName: rowKey
                width: ListView.view ? ListView.view.width : 0
                height: sheet.rowHeight
                showsPause: sheet.controller.playing && sheet.controller.nowPlayingShowId === showId
                    && sheet.controller.nowPlayingGuid === guid
                playKey: "row-play-" + showId + "-" + guid
                onTapped: { sheet.controller.playHistory(index); sheet.close() }
                onPlayPressed: sheet.controller.rowPlayPressed(2, index)
            }
        }
    }
}
