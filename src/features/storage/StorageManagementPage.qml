import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/storage": what the app takes on disk, Clear for the temporary caches, the playback
// cache limit, deleting played downloads, and the dictionaries.
// The rows' trailing parts are components other files instantiate; the linter cannot follow
// the page's id into them.
// qmllint disable unqualified
Item {
    id: page
    property var route
    property string pageName
    property var argument
    property int navId: 3
    readonly property StoragePageController controller: StorageScreens.createStoragePage(page.argument, page.navId, page)

    objectName: "storage-page"

    function limitOptions() {
        const list = page.controller.limitOptions()
        const out = []
        for (let i = 0; i < list.length; ++i)
            out.push({ label: list[i].label.length > 0 ? list[i].label : qsTr("storage.limit.unlimited"),
                       value: list[i].value, selected: list[i].selected })
        return out
    }

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }

    PageBackBar {
        id: bar
        y: 8
        title: qsTr("storage.title")
        showTitle: true
    }

    Flickable {
        anchors { top: bar.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: column.height + 120
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: Math.max(16, (parent.width - width) / 2)
            width: Math.min(page.width - 32, 700)
            spacing: 16

            Rectangle {
                objectName: "storage-overview"
                width: column.width
                height: overview.implicitHeight + 40
                radius: 16
                color: Theme.tokens.surface
                Column {
                    id: overview
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 6
                    Label {
                        textFormat: Text.PlainText
                        objectName: "storage-total"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: App.fill(qsTr("storage.total"), { size: page.controller.totalSize })
                        font.family: Theme.fontFamily
                        font.pixelSize: 24
                        font.weight: Font.Bold
                        color: Theme.tokens.textPrimary
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "storage-device"
                        visible: page.controller.diskKnown
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: App.fill(qsTr("storage.device"), { free: page.controller.diskFree, total: page.controller.diskTotal })
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
            }

            SettingsGroup {
                width: column.width
                SettingsTile {
                    objectName: "storage-temporary"
                    icon: "\u2298"
                    title: qsTr("storage.temporary.title")
                    subtitle: qsTr("storage.temporary.hint")
                    trailing: Component {
                        Row {
                            spacing: 10
                            Label {
                                textFormat: Text.PlainText
                                objectName: "storage-temporary-size"
                                anchors.verticalCenter: parent.verticalCenter
                                text: page.controller.temporarySize
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                color: Theme.scheme.onSurfaceVariant
                            }
                            Item {
                                width: Math.max(clearButton.implicitWidth, 64)
                                height: 32
                                anchors.verticalCenter: parent.verticalCenter
                                AppButton {
                                    id: clearButton
                                    objectName: "storage-clear"
                                    anchors.centerIn: parent
                                    visible: !page.controller.clearing
                                    enabled: page.controller.canClear
                                    flat: true
                                    text: qsTr("storage.clear")
                                    textColor: Theme.tokens.accent
                                    background: Rectangle {
                                        radius: height / 2
                                        color: Theme.tokens.accentSoft
                                        opacity: clearButton.enabled ? 1 : 0.5
                                    }
                                    onClicked: page.controller.clearTemporaryCaches()
                                }
                                BusyIndicator {
                                    objectName: "storage-clearing"
                                    anchors.centerIn: parent
                                    width: 24
                                    height: 24
                                    visible: page.controller.clearing
                                    running: visible
                                }
                            }
                        }
                    }
                }
                SettingsTile {
                    id: limitTile
                    objectName: "storage-limit"
                    icon: "\u223F"
                    title: qsTr("storage.playbackLimit")
                    tappable: true
                    trailing: Component {
                        SettingsTrailingLabel {
                            text: page.controller.limitLabel.length > 0 ? page.controller.limitLabel : qsTr("storage.limit.unlimited")
                        }
                    }
                    onTapped: {
                        const controller = page.controller
                        Dialogs.showSettingsOptionSheet(limitTile, page.limitOptions(), qsTr("storage.playbackLimit"), "",
                            function(value) {
                                if (value !== undefined && value !== null)
                                    controller.pickLimit(value)
                            })
                    }
                }
            }

            SettingsGroup {
                width: column.width
                SettingsTile {
                    objectName: "storage-downloads"
                    icon: "\u2193"
                    title: qsTr("storage.downloads.title")
                    subtitle: App.fill(qsTr("storage.downloads.hint"),
                        { path: qsTr("nav.discover") + " \u2192 " + qsTr("discover.tab.mine") + " \u2192 " + qsTr("discover.mine.tab.downloads") })
                    trailing: Component {
                        Label {
                            textFormat: Text.PlainText
                            objectName: "storage-downloads-size"
                            text: page.controller.downloadSize
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            color: Theme.scheme.onSurfaceVariant
                        }
                    }
                }
                SettingsTile {
                    objectName: "storage-auto-delete"
                    icon: "\u00D7"
                    title: qsTr("storage.autoDelete")
                    subtitle: qsTr("storage.autoDelete.hint")
                    trailing: Component {
                        AppSwitch {
                            objectName: "storage-auto-delete-switch"
                            checked: page.controller.autoDeletePlayed
                            onToggled: {
                                page.controller.switchAutoDelete(checked)
                                checked = Qt.binding(() => page.controller.autoDeletePlayed)
                            }
                        }
                    }
                }
            }

            SettingsGroup {
                width: column.width
                SettingsTile {
                    objectName: "storage-dictionaries"
                    icon: "\u25A4"
                    title: qsTr("storage.dictionary.title")
                    tappable: true
                    trailing: Component { SettingsTrailingLabel { text: page.controller.dictionarySize } }
                    onTapped: page.controller.openDictionarySettings()
                }
            }
        }
    }
}
