import QtQuick
import Merlowave

// The dictionary card over the window: anchored beside the tapped word (popover) or as a
// bottom sheet that a downward drag dismisses. Placement and the drag rules are C++
// (DictionaryCardGeometry, DictionaryCardDrag); this page only draws them. The card's body
// is DictionaryCardBody.qml; it closes the card with close(result) ("settings" shows it
// again after the dictionary settings page).
Item {
    id: host
    property var route
    readonly property var props: route ? route.pageProperties : ({})
    readonly property bool floating: props.floating === true
    readonly property var controller: props.controller ?? null
    readonly property var card: props.card ?? null
    readonly property var actions: props.actions ?? null
    property bool closing: false

    objectName: "dictionary-card-host"
    anchors.fill: parent

    function close(result) {
        if (closing || !route)
            return
        closing = true
        drag.shown = false
        if (card)
            card.setShown(false)
        if (actions)
            actions.cardClosed()
        App.navigator.close(route, result === undefined ? "" : result)
    }

    Connections {
        target: host.actions
        ignoreUnknownSignals: true
        function onCloseRequested(result) { host.close(result) }
    }

    DictionaryCardDrag {
        id: drag
        floating: host.floating
        windowHeight: host.height
        onDismissed: host.close("dismissed")
    }

    // The barrier: light under the popover, darker under the sheet; a tap closes the card.
    Rectangle {
        id: barrier
        objectName: "dictionary-card-barrier"
        anchors.fill: parent
        color: host.floating ? Qt.rgba(0x14 / 255, 0x0E / 255, 0x0A / 255, 0x26 / 255)
                             : Qt.rgba(0x14 / 255, 0x0E / 255, 0x0A / 255, 0x59 / 255)
        opacity: 0
        Component.onCompleted: opacity = 1
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        MouseArea {
            anchors.fill: parent
            onClicked: host.close("")
        }
    }

    // Popover: at most 400 wide, below or above the anchor.
    NoticePane {
        id: popover
        objectName: "dictionary-floating-card"
        visible: host.floating
        paneRect: Qt.rect(x, y, width, height)
        x: host.props.cardLeft ?? 0
        width: host.props.cardWidth ?? 400
        height: Math.min(host.props.maxHeight ?? 240, Math.max(popoverBody.implicitHeight, 160))
        y: host.props.below ? (host.props.cardTop ?? 0) : host.height - (host.props.bottomInset ?? 0) - height
        opacity: 0
        Component.onCompleted: opacity = 1
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Rectangle {
            anchors { fill: parent; topMargin: 10; bottomMargin: -10 }
            radius: 22
            color: "black"
            opacity: 0.08
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Theme.tokens.surface
            border.color: Qt.rgba(0, 0, 0, 0.06)
        }
        Loader {
            id: popoverBody
            anchors.fill: parent
            active: host.floating
            source: "DictionaryCardBody.qml"
            onLoaded: {
                item.host = host
                item.controller = host.controller
                item.card = host.card
                item.floating = true
                item.allowAddVocab = host.props.allowAddVocab !== false
                item.actions = host.props.actions ?? null
            }
        }
    }

    // Sheet: the whole width, at most 80 % of the height, following the drag offset.
    NoticePane {
        id: sheet
        objectName: "dictionary-drag-surface"
        visible: !host.floating
        paneRect: Qt.rect(x, y, width, height)
        width: host.width
        height: Math.min(host.height * 0.8, Math.max(sheetBody.implicitHeight, host.height * 0.4))
        x: 0
        y: host.height - height + drag.offset
        Behavior on y {
            enabled: drag.animating
            NumberAnimation {
                duration: 200
                easing.type: Easing.OutCubic
                onRunningChanged: if (!running) drag.animationFinished()
            }
        }

        Rectangle {
            anchors { fill: parent; topMargin: -12; bottomMargin: -28 }
            radius: 28
            color: "black"
            opacity: 0.1
        }
        Rectangle {
            anchors { fill: parent; bottomMargin: -28 }
            radius: 28
            color: Theme.tokens.surface
        }
        Loader {
            id: sheetBody
            anchors.fill: parent
            active: !host.floating
            source: "DictionaryCardBody.qml"
            onLoaded: {
                item.host = host
                item.controller = host.controller
                item.card = host.card
                item.floating = false
                item.allowAddVocab = host.props.allowAddVocab !== false
                item.actions = host.props.actions ?? null
            }
        }
        // Over the body, passive: the body keeps its taps and scrolling; window coordinates,
        // since the sheet itself moves with the drag.
        Item {
            anchors.fill: parent
            z: 1
        PointHandler {
            id: dragPoint
            objectName: "dictionary-sheet-drag"
            enabled: !host.floating
            property int pointerId: -1
            onActiveChanged: {
                if (active) {
                    pointerId = point.id
                    const body = sheetBody.item
                    drag.pointerDown(pointerId, point.scenePosition.x, point.scenePosition.y,
                                     body && body.scrollOffset !== undefined ? body.scrollOffset : 0,
                                     body && body.mdictPageAtTop !== undefined ? body.mdictPageAtTop : true)
                } else {
                    drag.pointerUp(pointerId)
                }
            }
            onPointChanged: if (active) drag.pointerMove(pointerId, point.scenePosition.x, point.scenePosition.y)
            onCanceled: drag.pointerCancel(pointerId)
        }
        }
    }
}
