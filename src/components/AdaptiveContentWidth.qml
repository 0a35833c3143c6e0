import QtQuick

// Page content at most 700 wide, centred and at the top.
Item {
    id: frame
    default property alias content: box.data
    Item {
        id: box
        width: Math.min(frame.width, 700)
        height: frame.height
        anchors.horizontalCenter: frame.horizontalCenter
    }
}
