import QtQuick
import QtQuick.Controls.Basic
import MerlowaveHost.Lookup

// An online dictionary's button: its icon (20 x 20) or, without one, its title; the title is
// the hover text and the accessible name.
AbstractButton {
    id: button
    required property var link
    property color color: "black"
    readonly property url iconSource: LookupRules.linkIcon(link.id)

    objectName: "link-" + link.id
    // A title in place of the icon keeps its words: the square widens for it, up to 80.
    implicitWidth: iconSource.toString().length > 0 ? 30 : Math.max(30, Math.min(titleMetrics.advanceWidth + 8, 80))
    implicitHeight: 30
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: link.title
    ToolTip.visible: hovered && link.title.length > 0
    ToolTip.text: link.title
    ToolTip.delay: 600

    background: Rectangle {
        radius: 7
        color: button.color
        opacity: button.pressed ? 0.12 : button.hovered ? 0.06 : 0
    }
    TextMetrics {
        id: titleMetrics
        text: button.link.title
        font.pixelSize: 11
    }
    contentItem: Item {
        Image {
            objectName: "link-icon"
            anchors.centerIn: parent
            visible: button.iconSource.toString().length > 0
            width: 20
            height: 20
            source: button.iconSource
            sourceSize: Qt.size(40, 40)
            smooth: true
            mipmap: true
        }
        Text {
            textFormat: Text.PlainText
            objectName: "link-title"
            anchors.centerIn: parent
            visible: button.iconSource.toString().length === 0
            width: parent.width - 4
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: button.link.title
            font.pixelSize: 11
            color: button.color
        }
    }
}
