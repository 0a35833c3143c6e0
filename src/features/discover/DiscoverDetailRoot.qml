import QtQuick
import Merlowave

// The wide detail pane's root of the Discover tab: the followed shows while the Library tab
// is selected and someone is signed in, else the placeholder.
Item {
    id: root
    objectName: "discover-detail-root"
    property int navId: 1
    readonly property DiscoverDetailState state: DiscoverScreens.createDetailState(root)

    Loader {
        anchors.fill: parent
        active: root.state.showsFollowedShows
        source: root.state.followedShowsUrl
        onLoaded: {
            if (item.hasOwnProperty("embedded"))
                item.embedded = true
            if (item.hasOwnProperty("navId"))
                item.navId = root.navId
        }
    }
    EmptyPanePlaceholder {
        anchors.fill: parent
        navId: root.navId
        visible: !root.state.showsFollowedShows
    }
}
