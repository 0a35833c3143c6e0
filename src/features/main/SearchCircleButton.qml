pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The round search button beside the tab pill.
GlassSurface {
    id: searchButton
    property var shell
    objectName: "tabbar-search"
    width: 56
    height: 56
    radius: 999
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("a11y.search")
    Label {
        anchors.centerIn: parent
        text: "\u2315"
        font.pixelSize: 24
        color: Theme.tokens.accent
    }
    TapHandler { onTapped: if (searchButton.shell) searchButton.shell.openSearch() }
}
