pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One tab of the tab pill and the side rail: its icon in a soft capsule when selected, and
// its label below.
Item {
    id: item
    property var shell
    property var tabKeys: []
    property int tabIndex
    readonly property var icons: ["\u25CE", "\u25A4", "\u2699"]
    readonly property var selectedIcons: ["\u25C9", "\u25A5", "\u2699"]
    readonly property bool selected: item.shell ? item.shell.currentIndex === item.tabIndex : false
    readonly property color tint: selected ? Theme.tokens.accent : Theme.tokens.textSecondary
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.checked: selected
    Column {
        anchors.centerIn: parent
        spacing: 3
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 46
            height: 30
            radius: 15
            color: item.selected ? Theme.tokens.accentSoft : "transparent"
            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
            Label {
                textFormat: Text.PlainText
                objectName: "tabbar-icon"
                anchors.centerIn: parent
                text: item.selected ? item.selectedIcons[item.tabIndex] : item.icons[item.tabIndex]
                font.pixelSize: 22
                color: item.tint
            }
        }
        Label {
            id: label
            textFormat: Text.PlainText
            objectName: "tabbar-label"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, item.width - 4)
            text: item.tabKeys.length > item.tabIndex ? qsTr(item.tabKeys[item.tabIndex]) : ""
            font.pixelSize: 11
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 7
            color: item.tint
        }
    }
    // A MouseArea, not a TapHandler: it keeps the click from the page beneath the bar.
    MouseArea {
        anchors.fill: parent
        onClicked: if (item.shell) item.shell.onTabSelected(item.tabIndex)
    }
}
