import QtQuick
import Merlowave

// A modal page: unchanged on compact windows; on wide ones a card (at most 560 x
// min(0.85 h, 760), corner 28) centred over the scrim, lifted by the keyboard.
Item {
    id: frame
    default property alias content: card.data
    property real keyboardInset: 0
    readonly property bool wide: App.metrics.wide
    readonly property size maxCard: LayoutRules.modalFrameMaxSize(Qt.size(width, height))

    Rectangle {
        anchors.fill: parent
        visible: frame.wide
        color: Theme.scrim
    }
    Item {
        id: area
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: frame.height - (frame.wide ? frame.keyboardInset : 0)
        Behavior on height { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    NoticePane {
        id: card
        objectName: "adaptive-modal-frame"
        width: frame.wide ? frame.maxCard.width : frame.width
        height: frame.wide ? frame.maxCard.height : frame.height
        x: frame.wide ? (frame.width - width) / 2 : 0
        y: frame.wide ? (area.height - height) / 2 : 0
        clip: frame.wide
        Rectangle {
            anchors.fill: parent
            visible: frame.wide
            radius: 28
            color: Theme.tokens.pageBackground
            z: -1
        }
    }
}
