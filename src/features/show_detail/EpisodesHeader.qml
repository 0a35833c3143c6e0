import QtQuick
import QtQuick.Controls
import Merlowave

// "Episodes", then Play All (with a temporary playlist and episodes) and the sort order.
Item {
    id: header
    objectName: "show-episodes-header"
    property ShowDetailController controller
    property ShowDetailPageController pageController
    implicitHeight: 52

    DiscoverSectionHeader {
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        title: qsTr("showDetail.episodes")
    }
    Row {
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 4
        AbstractButton {
            id: playAll
            objectName: "show-play-all"
            visible: header.pageController.playAllVisible
            height: 36
            width: playAllRow.implicitWidth + 20
            hoverEnabled: true
            onClicked: header.pageController.playAll()
            background: Rectangle {
                radius: 18
                color: playAll.hovered || playAll.pressed ? Theme.alpha(Theme.tokens.accent, 0.1) : "transparent"
            }
            contentItem: Item {
                Row {
                    id: playAllRow
                    anchors.centerIn: parent
                    spacing: 4
                    PlayerIcon { anchors.verticalCenter: parent.verticalCenter; name: "play"; size: 16; color: Theme.tokens.accent }
                    Label {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("showDetail.playAll")
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.tokens.accent
                    }
                }
            }
        }
        AbstractButton {
            id: sort
            objectName: "show-sort"
            width: 36
            height: 36
            hoverEnabled: true
            onClicked: header.controller.toggleSortOrder()
            ToolTip.visible: hovered
            ToolTip.text: header.controller.newestFirst ? qsTr("showDetail.sortNewestFirst") : qsTr("showDetail.sortOldestFirst")
            Accessible.name: ToolTip.text
            background: Rectangle {
                radius: 18
                color: sort.hovered || sort.pressed ? Theme.alpha(Theme.scheme.onSurface, 0.06) : "transparent"
            }
            contentItem: Item {
                PlayerIcon {
                    objectName: header.controller.newestFirst ? "show-sort-newest" : "show-sort-oldest"
                    anchors.centerIn: parent
                    name: header.controller.newestFirst ? "arrowDown" : "arrowUp"
                    size: 18
                    color: Theme.scheme.onSurface
                }
            }
        }
    }
}
