import QtQuick
import QtQuick.Controls
import Merlowave

// Components below read the page through its id, which the engine resolves inside components
// but the linter does not follow.
// qmllint disable unqualified

// The page of one episode ("/episode"): the docked layout (back bar, section tabs, pager of
// shownote / subtitles / notes, player bar) or, with the player pane expanded on a wide window,
// the full-screen layout (subtitles | split handle | notes, player bar). Every rule is in
// EpisodeDetailController; this file only draws. Book and tabletop layouts need a hinge, which
// desktop windows never report, so they are not drawn here.
Item {
    id: page
    property NavRoute route: null
    property var argument: null
    property int navId: 1
    property string pageName

    // The route's arguments (the route host hands pages their route only); `argument` when the
    // page is made without a route.
    readonly property EpisodeDetailController controller:
        EpisodeScreens.createEpisodeDetail(route ? route.arguments : argument, route, page)
    property bool firstFrameSeen: false

    objectName: "episode-detail-page"

    Binding {
        target: page.controller
        property: "wide"
        value: App.metrics.wide
    }

    Component.onCompleted: controller.start()

    // Autoplay waits for the page's first frame.
    Connections {
        target: page.Window.window
        enabled: !page.firstFrameSeen
        function onFrameSwapped() {
            page.firstFrameSeen = true
            page.controller.firstFrameDrawn()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.pageBackground
    }

    Loader {
        id: layoutLoader
        anchors.fill: parent
        sourceComponent: page.controller.layout === EpisodeDetailController.FullScreen ? fullScreen
            : page.controller.layout === EpisodeDetailController.Empty ? emptyArea : docked
    }

    Component {
        id: emptyArea
        Item { objectName: "episode-detail-empty" }
    }

    Component {
        id: docked
        EpisodeDockedLayout { controller: page.controller }
    }

    Component {
        id: fullScreen
        EpisodeFullScreenLayout { controller: page.controller }
    }
}
