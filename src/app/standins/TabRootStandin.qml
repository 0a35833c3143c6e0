import QtQuick
import QtQuick.Controls
import Merlowave

// Root page of a tab until the tab's own page lands: a scrolling list, so that moving the
// page between the wide and compact places visibly keeps its position.
Rectangle {
    id: page
    property int navId: 1
    property var shell
    color: Theme.tokens.pageBackground
    readonly property var titleKeys: ["nav.discover", "nav.vocabulary", "nav.settings"]
    readonly property var settingsRows: [
        ["/settings/profile", "settings.title"], ["/playback-settings", "nav.settings"],
        ["/settings/storage", "nav.settings"], ["/settings/local-dict", "nav.settings"],
        ["/settings/app-log", "appLog.title"], ["/about", "app.name"]]

    function scrollToTop() { scrollAnim.from = list.contentY; scrollAnim.start() }
    NumberAnimation { id: scrollAnim; target: list; property: "contentY"; to: list.originY; duration: 240; easing.type: Easing.OutCubic }

    // Not "pragma ComponentBehavior: Bound": Qt 6.4 then refuses to create a ListView's header
    // and footer ("Component is not ready"). Without it the linter cannot follow ids into them.
    // qmllint disable unqualified
    ListView {
        id: list
        objectName: "tab-root-list"
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        clip: true
        header: Label {
            width: list.width
            height: 56
            text: qsTr(page.titleKeys[page.navId - 1])
            font.pixelSize: 28
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        footer: Item { width: 1; height: App.metrics.shellContentBottomInset() }
        model: page.navId === 3 ? page.settingsRows.length : 30
        delegate: Rectangle {
            id: row
            required property int index
            width: list.width
            height: 64
            radius: 12
            color: Theme.tokens.surface
            border.color: Theme.tokens.separator
            Rectangle {
                width: 40; height: 40; radius: 10
                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.tokens.accentLight }
                    GradientStop { position: 1; color: Theme.tokens.accent }
                }
            }
            Label {
                anchors { left: parent.left; leftMargin: 64; verticalCenter: parent.verticalCenter }
                text: page.navId === 3 ? qsTr(page.settingsRows[row.index][1]) + "  " + page.settingsRows[row.index][0]
                                       : qsTr(page.titleKeys[page.navId - 1]) + " " + (row.index + 1)
                color: Theme.tokens.textPrimary
                font.pixelSize: 15
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    if (page.navId === 3)
                        App.pushInTab(page.settingsRows[row.index][0], 3, undefined, true)
                    else if (page.navId === 1)
                        App.pushInTab("/show", 1, "show-" + (row.index + 1), true)
                    else
                        App.pushInTab("/vocab", 2, "vocab-" + (row.index + 1), true)
                }
            }
        }
        onContentYChanged: if (page.shell && !App.metrics.wide) page.shell.visibility.handleScroll(list, true, contentY - originY)
    }
    // qmllint enable unqualified
}
