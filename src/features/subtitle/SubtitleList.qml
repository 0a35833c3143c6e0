pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The scrolling subtitle list. SubtitleListModel holds every rule: the rows, their states, the
// follow decision, the linger and the actions; this view reports where rows lie, animates the
// follow scroll (the row's top to 0.35 of the view in 320 ms) and passes hand scrolls on.
ListView {
    id: list
    objectName: "subtitle-list"
    property SubtitleListModel listModel: SubtitleScreens.createList(list)
    property int mode: 0
    property real textScale: 1.0
    property bool wordLevel: true
    // The follow scroll's target, for tests.
    readonly property bool following: followAnimation.running
    signal correctionRequested(int sentenceIndex, bool original, string text)

    model: listModel
    clip: true
    topMargin: 16
    bottomMargin: 140
    leftMargin: 16
    rightMargin: 16
    reuseItems: false
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Binding { target: list.listModel; property: "mode"; value: list.mode }
    Binding { target: list.listModel; property: "wordLevel"; value: list.wordLevel }
    Binding { target: list.listModel; property: "shown"; value: list.visible }

    delegate: SubtitleRow {
        listModel: list.listModel
        textScale: list.textScale
        contentWidth: list.width - list.leftMargin - list.rightMargin
    }

    function _edges(row) {
        const item = list.itemAtIndex(row);
        if (!item || list.height <= 0)
            return { laidOut: false, leading: 0, trailing: 0 };
        return { laidOut: true, leading: (item.y - list.contentY) / list.height,
                 trailing: (item.y + item.height - list.contentY) / list.height };
    }
    function _clampY(y) {
        const top = list.originY - list.topMargin;
        const bottom = list.originY + list.contentHeight + list.bottomMargin - list.height;
        return Math.max(top, Math.min(y, Math.max(top, bottom)));
    }
    // The contentY that puts the row's top at `fraction` of the view, or -Infinity when the row
    // cannot be laid out.
    function _targetFor(row, fraction) {
        const item = list.itemAtIndex(row);
        return item ? list._clampY(item.y - fraction * list.height) : -Infinity;
    }
    function _follow(row) {
        if (!list.visible || row < 0 || row >= list.count)
            return;
        const anchor = list._edges(row);
        const last = list._edges(list.count - 1);
        if (!list.listModel.needsFollowScroll(anchor.laidOut, anchor.leading, anchor.trailing, last.laidOut,
                                               last.trailing))
            return;
        list.listModel.programmaticScroll = true;
        followAnimation.stop();
        let to = list._targetFor(row, 0.35);
        let from = list.contentY;
        if (to === -Infinity) {
            // A row not laid out yet (a seek, a jump): lay the list out there and glide in over
            // the last half screen. Animating across every row in between would lay out a new
            // window of rows on each frame.
            list.positionViewAtIndex(row, ListView.Beginning);
            to = list._targetFor(row, 0.35);
            if (to === -Infinity) {
                list.contentY = from;
                list.listModel.programmaticScroll = false;
                return;
            }
            from = list._clampY(to + (from < to ? -0.5 : 0.5) * list.height);
            list.contentY = from;
        }
        followAnimation.to = to;
        followAnimation.from = from;
        followAnimation.start();
    }
    // Opens at the model's start row: one layout there, then a short move to its place. Waits
    // for rows and a height (a list sized after it is made would otherwise open at the top).
    property bool _openPending: true
    function _openAtInitialRow() {
        if (list.count === 0 || list.height <= 0) {
            list._openPending = true;
            return;
        }
        list._openPending = false;
        const row = list.listModel.initialRow;
        if (row <= 0) {
            list.positionViewAtBeginning();
            return;
        }
        list.positionViewAtIndex(row, ListView.Beginning);
        const item = list.itemAtIndex(row);
        if (item)
            list.contentY = list._clampY(item.y - 0.35 * list.height);
    }

    NumberAnimation {
        id: followAnimation
        target: list
        property: "contentY"
        duration: 320
        easing.type: Easing.OutCubic
        onRunningChanged: if (!running) list.listModel.programmaticScroll = false
    }

    onContentYChanged: {
        if (list.moving && !followAnimation.running)
            list.listModel.handScrolled();
    }
    onMovementStarted: followAnimation.stop()

    Connections {
        target: list.listModel
        function onFollowRequested(row) { list._follow(row) }
        function onModelReset() { list._openAtInitialRow() }
        function onCorrectionRequested(sentenceIndex, original, text) {
            list.correctionRequested(sentenceIndex, original, text)
        }
    }
    onHeightChanged: if (list._openPending) list._openAtInitialRow()
    onCountChanged: if (list._openPending) list._openAtInitialRow()
    Component.onCompleted: list._openAtInitialRow()
}
