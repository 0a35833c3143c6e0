import QtQuick
import Merlowave

// The Discover pager's Library page until the library view lands.
Rectangle {
    objectName: "discover-library-standin"
    property var shell
    color: Theme.tokens.pageBackground
    AppEmptyState {
        anchors.fill: parent
        message: qsTr("discover.mine.loginGuide")
    }
}
