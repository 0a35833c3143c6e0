pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The round search button beside the tab pill. On a show page whose show has loaded it searches
// that show's episodes and carries the show's cover, soft and faint, behind its icon.
GlassSurface {
    id: searchButton
    property var shell
    readonly property var showController: shell ? shell.topShow : null
    readonly property bool showLoaded: showController !== null && showController.hasShow
    readonly property string coverUrl: showLoaded ? showController.coverUrl : ""
    objectName: "tabbar-search"
    width: 56
    height: 56
    radius: 999
    Accessible.role: Accessible.Button
    Accessible.name: qsTr(showController ? "a11y.searchEpisodes" : "a11y.search")
    Accessible.onPressAction: if (searchButton.shell) searchButton.shell.openSearch()

    Item {
        id: backdrop
        objectName: "tabbar-search-show-cover"
        anchors.fill: parent
        opacity: searchButton.showLoaded ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        // The tint, also while the cover loads or when it has none.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.alpha(Theme.tokens.accent, 0.14)
            visible: !cover.visible
        }
        // Decoded tiny (a round 12 px image) and drawn across the circle: the soft look without
        // a blur pass, and no corners past the button's edge.
        Image {
            id: cover
            objectName: "cover:" + searchButton.coverUrl
            anchors.fill: parent
            visible: status === Image.Ready
            opacity: Theme.dark ? 0.25 : 0.30
            fillMode: Image.PreserveAspectCrop
            smooth: true
            asynchronous: true
            source: searchButton.coverUrl.length > 0
                ? CatalogElements.coverSource(searchButton.coverUrl, 12, 6, 1, true) : ""
        }
    }
    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: "\u2315"
        font.pixelSize: 24
        color: Theme.tokens.accent
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (searchButton.shell) searchButton.shell.openSearch()
    }
}
