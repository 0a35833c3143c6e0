import QtQuick
import QtQuick.Controls
import Merlowave

// The dictionary settings page: the sources, the offline dictionary and the lookup options.
// Everything shown follows LocalDictPageController; the imported dictionaries' rows and the
// screen lookup section are placed into `mdictRows` and `screenLookupSection` by their screens.
Rectangle {
    id: page
    property var route
    readonly property var routeProperties: route ? route.pageProperties : ({})
    property Component mdictRows: Component { MdictRows { rows: page.controller.mdictRows } } // qmllint disable unqualified
    property Component screenLookupSection: Component { ScreenLookupSection { section: page.controller.screenLookupSection } } // qmllint disable unqualified
    readonly property LocalDictPageController controller:
        SettingsScreens.createLocalDictPage(routeProperties.argument, routeProperties.navId, page)

    objectName: "local-dict-page"
    color: Theme.tokens.pageBackground
    Component.onDestruction: controller.setShown(false)

    Connections {
        target: page.controller
        function onDownloadFailed() { Notices.show(page, qsTr("localDict.downloadFailed")) }
    }

    component SectionTitle: Label {
        textFormat: Text.PlainText
        leftPadding: 16
        topPadding: 18
        bottomPadding: 8
        font.pixelSize: 13
        font.weight: Font.Bold
        font.family: Theme.fontFamily
        color: Theme.secondaryText
    }

    component SwitchTile: SettingsTile {
        id: switchTile
        property bool checked: false
        signal toggled(bool on)
        tappable: true
        onTapped: switchTile.toggled(!switchTile.checked)
        trailing: Component { Item { implicitWidth: 48; implicitHeight: 28 } }
        AppSwitch {
            id: toggle
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            checked: switchTile.checked
            focusPolicy: Qt.NoFocus
            onToggled: switchTile.toggled(toggle.checked)
        }
    }

    // The centred title with its back button.
    Item {
        id: titleBar
        width: parent.width
        height: 52
        z: 1
        AppBarBackButton {
            objectName: "local-dict-back"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            useMaybePop: true
        }
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("localDict.title")
            font.pixelSize: 17
            font.weight: Font.Bold
            font.family: Theme.fontFamily
            color: Theme.scheme.onSurface
        }
    }

    Flickable {
        id: flick
        objectName: "local-dict-scroll"
        anchors { fill: parent; topMargin: titleBar.height }
        // Ends above the floating tab bar and the mini player.
        contentHeight: content.implicitHeight + 32 + App.metrics.shellContentBottomInset()
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            width: Math.min(flick.width - 32, 700)
            x: (flick.width - width) / 2
            spacing: 0

            SectionTitle { text: qsTr("localDict.source.title") }
            SettingsGroup {
                objectName: "local-dict-sources"
                width: content.width

                SwipeDelegate {
                    id: ecdictTile
                    objectName: "dictionary-ecdict-slide"
                    visible: page.controller.chineseLearner
                    width: parent.width
                    padding: 0
                    swipe.enabled: page.controller.offlineStatus === "ready"
                    background: Item {}
                    contentItem: SettingsTile {
                        objectName: "local-dict-ecdict"
                        icon: "\u2261"
                        title: qsTr("localDict.name.plain")
                        subtitle: page.controller.offlineStatus === "ready" ? qsTr("localDict.ecdict.offlineReady")
                                : page.controller.offlineStatus === "downloading"
                                  ? qsTr("localDict.status.downloading") + " " + page.controller.progressPercent + "%"
                                  : ""
                        tappable: !page.controller.ecdictSelected
                        onTapped: page.controller.tapEcdict()
                        trailing: Component { Item { implicitWidth: 64; implicitHeight: 28 } }
                        Row {
                            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                            spacing: 6
                            AppButton {
                                id: downloadButton
                                objectName: "local-dict-download"
                                visible: page.controller.offlineStatus === "notDownloaded"
                                flat: true
                                text: "\u2913"
                                font.pixelSize: 18
                                leftPadding: 8
                                rightPadding: 8
                                anchors.verticalCenter: parent.verticalCenter
                                focusPolicy: Qt.NoFocus
                                ToolTip.visible: downloadButton.hovered
                                ToolTip.text: qsTr("localDict.ecdict.desc")
                                onClicked: page.controller.downloadAndUse()
                            }
                            SettingsCheckmark {
                                anchors.verticalCenter: parent.verticalCenter
                                selected: page.controller.ecdictSelected
                            }
                        }
                    }
                    // Swiping reveals the delete action, drawn by the tile itself.
                    swipe.right: Component { Item {} }
                    Rectangle {
                        objectName: "local-dict-delete"
                        visible: ecdictTile.swipe.position < 0
                        width: ecdictTile.width * 0.24
                        height: ecdictTile.height
                        anchors.right: parent.right
                        color: Theme.scheme.error
                        radius: 16
                        Label {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: qsTr("common.delete")
                            color: Theme.scheme.onError
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                        TapHandler {
                            onTapped: {
                                page.controller.deleteOffline()
                                ecdictTile.swipe.close()
                            }
                        }
                    }
                }

                SettingsTile {
                    objectName: "local-dict-llm"
                    visible: !page.controller.chineseLearner
                    icon: "\u25CE"
                    title: qsTr("localDict.online.name")
                    tappable: true
                    onTapped: page.controller.tapLlm()
                    trailing: Component { Item { implicitWidth: 24; implicitHeight: 24 } }
                    SettingsCheckmark {
                        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        selected: page.controller.llmSelected
                    }
                }

                // The imported dictionaries and the import tile.
                Loader {
                    objectName: "local-dict-mdict-rows"
                    width: parent.width
                    active: page.controller.mdictAvailable && page.mdictRows !== null
                    visible: active
                    sourceComponent: page.mdictRows
                }
            }

            SectionTitle { text: qsTr("localDict.configuration.title") }
            SettingsGroup {
                objectName: "local-dict-options"
                width: content.width

                SwitchTile {
                    objectName: "local-dict-enhanced"
                    visible: page.controller.chineseLearner
                    icon: "\u2605"
                    title: qsTr("localDict.name")
                    checked: page.controller.ecdictEnhanced
                    onToggled: (on) => page.controller.setEcdictEnhanced(on)
                }
                // The definition language of an imported Oxford dictionary.
                SettingsTile {
                    id: languageTile
                    objectName: "local-dict-definition-language"
                    readonly property MdictRowsController rows: page.controller.mdictRows
                    visible: rows !== null && rows.languageRowShown
                    icon: "\u00B6"
                    title: qsTr("mdict.definitionLanguage")
                    tappable: rows !== null && !rows.busy
                    trailing: Component { Item { implicitWidth: 150; implicitHeight: 24 } }
                    SettingsTrailingLabel {
                        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        text: languageTile.rows ? qsTr("mdict.language." + languageTile.rows.definitionLanguage) : ""
                    }
                    function option(value) {
                        return { label: qsTr("mdict.language." + value), value: value,
                                 selected: languageTile.rows.definitionLanguage === value }
                    }
                    onTapped: Dialogs.showSettingsOptionSheet(languageTile,
                        [option("original"), option("target"), option("bilingual")],
                        qsTr("mdict.definitionLanguage"), qsTr("mdict.examplesBilingual"), function(value) {
                            if (value !== undefined && value !== null && languageTile.rows)
                                languageTile.rows.setLanguage(value)
                        })
                }
                SwitchTile {
                    objectName: "local-dict-auto-pronounce"
                    icon: "\u266A"
                    title: qsTr("localDict.autoPronounce")
                    checked: page.controller.autoPronounce
                    onToggled: (on) => page.controller.setAutoPronounce(on)
                }
                SettingsTile {
                    id: accentTile
                    objectName: "local-dict-accent"
                    icon: "\u0041"
                    title: qsTr("localDict.accent.title")
                    tappable: true
                    trailing: Component { Item { implicitWidth: 120; implicitHeight: 24 } }
                    SettingsTrailingLabel {
                        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        text: qsTr("localDict.accent." + page.controller.accent)
                    }
                    onTapped: Dialogs.showSettingsOptionSheet(accentTile, [
                            { label: qsTr("localDict.accent.american"), value: "american",
                              selected: page.controller.accent === "american" },
                            { label: qsTr("localDict.accent.british"), value: "british",
                              selected: page.controller.accent === "british" }
                        ], qsTr("localDict.accent.title"), "", function(value) {
                            if (value !== undefined)
                                page.controller.setAccent(value)
                        })
                }
                SwitchTile {
                    objectName: "local-dict-clipboard"
                    visible: page.controller.clipboardAvailable
                    icon: "\u25A4"
                    title: qsTr("localDict.clipboardLookup")
                    checked: page.controller.clipboardLookup
                    onToggled: (on) => page.controller.setClipboardLookup(on)
                }
            }

            // The screen lookup section, once its screen places it here.
            SectionTitle {
                visible: page.controller.screenLookupAvailable && page.screenLookupSection !== null
                text: qsTr("screenLookup.title")
            }
            Loader {
                objectName: "local-dict-screen-lookup"
                width: content.width
                active: page.controller.screenLookupAvailable && page.screenLookupSection !== null
                visible: active
                sourceComponent: page.screenLookupSection
            }
        }
    }
}
