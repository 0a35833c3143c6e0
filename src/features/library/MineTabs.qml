import QtQuick
import QtQuick.Layouts
import Merlowave

// A signed-in user's library: the segmented control over the selected sub-tab. All three stay
// built, so switching keeps their scroll positions.
Item {
    id: tabs
    objectName: "mine-tabs"
    property var shell
    readonly property MineTimelineController timeline: LibraryScreens.openTabs()
    readonly property FavedEpisodesController faved: LibraryScreens.faved()

    function scrollToTop() {
        const current = stack.children[stack.currentIndex]
        if (current && current.scrollToTop)
            current.scrollToTop()
    }

    AppSegmentedControl {
        id: segments
        objectName: "mine-segments"
        anchors { top: parent.top; topMargin: 12; horizontalCenter: parent.horizontalCenter }
        availableWidth: tabs.width - 32
        value: tabs.timeline.subTab
        segments: [
            { value: 0, label: qsTr("discover.mine.tab.shows"), key: "mine-tab-shows" },
            { value: 1, label: qsTr("discover.mine.tab.episodes"), key: "mine-tab-episodes" },
            { value: 2, label: qsTr("discover.mine.tab.downloads"), key: "mine-tab-downloads" }
        ]
        onChanged: (value) => tabs.timeline.selectSubTab(value)
    }
    StackLayout {
        id: stack
        anchors { top: segments.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
        currentIndex: tabs.timeline.subTab
        MineShowsTab { timeline: tabs.timeline; shell: tabs.shell }
        MineEpisodesTab { faved: tabs.faved; shell: tabs.shell }
        MineDownloadsTab { shell: tabs.shell }
    }
}
