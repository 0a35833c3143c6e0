import QtQuick
import QtQuick.Controls

// A tab title whose style and underline follow the paging position; its box keeps the size of
// the emphasised text, so neighbours never move during a swipe.
Item {
    id: tab
    property string text
    property real emphasis: 0
    property font selectedFont
    property font unselectedFont
    property color selectedColor
    property color unselectedColor
    property color indicatorColor
    property real indicatorHeight: 3
    property real indicatorGap: 5
    readonly property real t: Math.max(0, Math.min(1, emphasis))
    TextMetrics { id: measure; font: tab.selectedFont; text: tab.text }
    implicitWidth: Math.ceil(measure.advanceWidth)
    implicitHeight: measure.height + indicatorGap + indicatorHeight
    Label {
        id: label
        textFormat: Text.PlainText
        anchors { horizontalCenter: parent.horizontalCenter; bottom: bar.top; bottomMargin: tab.indicatorGap }
        text: tab.text
        wrapMode: Text.NoWrap
        font.family: tab.selectedFont.family
        font.pixelSize: tab.unselectedFont.pixelSize + (tab.selectedFont.pixelSize - tab.unselectedFont.pixelSize) * tab.t
        font.weight: tab.t >= 0.5 ? tab.selectedFont.weight : tab.unselectedFont.weight
        color: Qt.rgba(tab.unselectedColor.r + (tab.selectedColor.r - tab.unselectedColor.r) * tab.t,
                       tab.unselectedColor.g + (tab.selectedColor.g - tab.unselectedColor.g) * tab.t,
                       tab.unselectedColor.b + (tab.selectedColor.b - tab.unselectedColor.b) * tab.t,
                       tab.unselectedColor.a + (tab.selectedColor.a - tab.unselectedColor.a) * tab.t)
    }
    Rectangle {
        id: bar
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
        width: 18
        height: tab.indicatorHeight
        radius: 2
        color: tab.indicatorColor
        opacity: tab.t
    }
}
