import QtQuick
import QtQuick.Controls
import Merlowave

// "/playback-settings": default speed, the two skip steps, the default subtitle mode, on wide
// windows the player's open mode, downloads on cellular, and the storage page.
// The rows' trailing parts and the sheets are components other files instantiate; the linter
// cannot follow the page's id into them.
// qmllint disable unqualified
Item {
    id: page
    property var route
    property string pageName
    property var argument
    property int navId: 3
    readonly property PlaybackSettingsController controller: PlayerScreens.createPlaybackSettings(page.argument, page.navId, page)

    objectName: "playback-settings-page"

    function optionsOf(list) {
        const out = []
        for (let i = 0; i < list.length; ++i)
            out.push({ label: qsTr(list[i].label), value: list[i].value, selected: list[i].selected })
        return out
    }

    Component {
        id: speedSheet
        SpeedSliderSheet {
            title: qsTr("settings.playback.defaultSpeed")
            defaultSpeed: page.controller.defaultSpeed
            onSpeedChosen: (speed) => page.controller.setDefaultSpeed(speed)
        }
    }
    Component {
        id: skipBackSheet
        SkipSecondsSheet {
            title: qsTr("settings.playback.skipBack")
            initialSeconds: page.controller.skipBack
            onSecondsChosen: (s) => page.controller.setSkipBack(s)
        }
    }
    Component {
        id: skipForwardSheet
        SkipSecondsSheet {
            title: qsTr("settings.playback.skipForward")
            initialSeconds: page.controller.skipForward
            onSecondsChosen: (s) => page.controller.setSkipForward(s)
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }

    PageBackBar {
        id: bar
        y: 8
        title: qsTr("settings.playback")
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
            SettingsGroup {
                width: column.width
                SettingsTile {
                    id: speedTile
                    objectName: "playback-default-speed"
                    icon: "\u25D4"
                    title: qsTr("settings.playback.defaultSpeed")
                    tappable: true
                    trailing: Component { SettingsTrailingLabel { text: page.controller.speedLabel } }
                    onTapped: Dialogs.showAdaptivePopover(speedTile, speedSheet, 360, { backgroundColor: Theme.tokens.surface })
                }
                SettingsTile {
                    id: skipBackTile
                    objectName: "playback-skip-back"
                    icon: "\u21BA"
                    title: qsTr("settings.playback.skipBack")
                    tappable: true
                    trailing: Component {
                        SettingsTrailingLabel {
                            text: App.fill(qsTr("settings.playback.seconds"), { seconds: page.controller.skipBack })
                        }
                    }
                    onTapped: Dialogs.showAdaptivePopover(skipBackTile, skipBackSheet, 400, { backgroundColor: Theme.tokens.surface })
                }
                SettingsTile {
                    id: skipForwardTile
                    objectName: "playback-skip-forward"
                    icon: "\u21BB"
                    title: qsTr("settings.playback.skipForward")
                    tappable: true
                    trailing: Component {
                        SettingsTrailingLabel {
                            text: App.fill(qsTr("settings.playback.seconds"), { seconds: page.controller.skipForward })
                        }
                    }
                    onTapped: Dialogs.showAdaptivePopover(skipForwardTile, skipForwardSheet, 400, { backgroundColor: Theme.tokens.surface })
                }
                SettingsTile {
                    id: modeTile
                    objectName: "playback-subtitle-mode"
                    visible: page.controller.subtitleModeAvailable
                    icon: "\u2637"
                    title: qsTr("settings.subtitleMode")
                    tappable: true
                    trailing: Component {
                        SettingsTrailingLabel {
                            text: page.controller.subtitleModeLabelKey.length > 0 ? qsTr(page.controller.subtitleModeLabelKey) : ""
                        }
                    }
                    onTapped: {
                        const controller = page.controller
                        Dialogs.showSettingsOptionSheet(modeTile, page.optionsOf(controller.subtitleModeOptions()),
                            qsTr("settings.subtitleMode"), "", function(value) {
                                if (value !== undefined && value !== null)
                                    controller.setSubtitleMode(value)
                            })
                    }
                }
                SettingsTile {
                    id: openModeTile
                    objectName: "playback-open-mode"
                    visible: App.metrics.wide
                    icon: "\u25A3"
                    title: qsTr("settings.playback.playerOpenMode")
                    tappable: true
                    trailing: Component {
                        SettingsTrailingLabel {
                            text: page.controller.openFullscreen ? qsTr("player.openMode.full") : qsTr("player.openMode.half")
                        }
                    }
                    onTapped: {
                        const controller = page.controller
                        Dialogs.showSettingsOptionSheet(openModeTile, page.optionsOf(controller.openModeOptions()),
                            qsTr("settings.playback.playerOpenMode"), "", function(value) {
                                if (value === true || value === false)
                                    controller.setOpenFullscreen(value)
                            })
                    }
                }
                SettingsTile {
                    objectName: "playback-cellular"
                    visible: page.controller.cellularAvailable
                    icon: "\u21C5"
                    title: qsTr("settings.playback.cellularCache")
                    trailing: Component {
                        AppSwitch {
                            objectName: "playback-cellular-switch"
                            checked: page.controller.cellularAllowed
                            onToggled: {
                                page.controller.setCellularAllowed(checked)
                                checked = Qt.binding(() => page.controller.cellularAllowed)
                            }
                        }
                    }
                }
                SettingsTile {
                    objectName: "playback-storage"
                    visible: page.controller.storageAvailable
                    icon: "\u25A4"
                    title: qsTr("storage.title")
                    tappable: true
                    onTapped: App.pushInTab("/settings/storage", 3)
                }
            }
        }
    }
}
