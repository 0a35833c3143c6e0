pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// The floating pill of the three tabs, each an icon with its label (compact bottom bar and the
// wide left pane).
GlassSurface {
    id: pill
    property var shell
    property var tabKeys: []
    radius: 999
    Row {
        anchors.fill: parent
        Repeater {
            model: 3
            TabBarItem {
                required property int index
                objectName: "tabbar-item-" + (index + 1)
                width: pill.width / 3
                height: pill.height
                shell: pill.shell
                tabKeys: pill.tabKeys
                tabIndex: index
            }
        }
    }
}
