import QtQuick
import QtQuick.Controls
import Merlowave

// The frame of the dashboard's cards: a title, an optional trailing element and the content.
Rectangle {
    id: card
    property string title
    property alias trailing: trailingBox.data
    default property alias content: contentBox.data
    radius: 16
    color: Theme.tokens.surface
    implicitHeight: 14 + 28 + 10 + contentBox.childrenRect.height + 16

    Item {
        id: header
        x: 16
        y: 14
        width: card.width - 32
        height: 28
        Text {
            textFormat: Text.PlainText
            anchors { left: parent.left; right: trailingBox.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: card.title
            font.pixelSize: 17
            font.weight: Font.ExtraBold
            color: Theme.tokens.textPrimary
            elide: Text.ElideRight
        }
        Item {
            id: trailingBox
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    Item {
        id: contentBox
        x: 16
        y: header.y + header.height + 10
        width: card.width - 32
        height: childrenRect.height
    }
}
