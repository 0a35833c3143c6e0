pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// Shownote / Subtitles / Notes; each label's emphasis follows the pager's position.
Item {
    id: tabs
    required property EpisodeDetailController controller
    property real pagePosition: 0

    implicitHeight: 44
    height: implicitHeight

    Row {
        anchors.centerIn: parent
        spacing: 28
        Repeater {
            model: [qsTr("episodeDetail.tab.shownote"), qsTr("episodeDetail.tab.subtitles"), qsTr("episodeDetail.tab.notes")]
            delegate: PagedTabLabel {
                id: tab
                required property int index
                required property string modelData
                objectName: "episode-section-tab-" + index
                text: modelData
                emphasis: LayoutRules.pagedTabEmphasis(tabs.pagePosition, index, tabs.controller.section)
                selectedFont.pixelSize: 17
                selectedFont.weight: Font.Bold
                selectedFont.family: Theme.fontFamily
                unselectedFont.pixelSize: 15
                unselectedFont.weight: Font.Medium
                unselectedFont.family: Theme.fontFamily
                selectedColor: Theme.tokens.textPrimary
                unselectedColor: Theme.tokens.textSecondary
                indicatorColor: Theme.tokens.accent
                Accessible.role: Accessible.Button
                Accessible.name: modelData
                Accessible.selected: index === tabs.controller.section
                TapHandler { onTapped: tabs.controller.goToSection(tab.index) }
            }
        }
    }
}
