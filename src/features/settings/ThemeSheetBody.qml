pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The theme sheet's content: the mode (system, light, dark) and the five palettes. Every
// choice applies at once; the sheet stays open until dismissed.
Column {
    id: body
    property var dialog
    property SettingsTabController controller
    objectName: "theme-sheet"
    width: dialog ? (dialog.anchored ? dialog.cardWidth : dialog.win.width) : 380
    topPadding: 16
    bottomPadding: 20
    leftPadding: 20
    rightPadding: 20
    spacing: 12

    Label {
        textFormat: Text.PlainText
        text: qsTr("settings.theme")
        font.pixelSize: 18
        font.weight: Font.ExtraBold
        color: Theme.scheme.onSurface
    }
    Label {
        textFormat: Text.PlainText
        text: qsTr("theme.section.mode")
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.secondaryText
    }
    AppSegmentedControl {
        objectName: "theme-mode"
        width: body.width - body.leftPadding - body.rightPadding
        availableWidth: width
        expand: true
        backgroundColor: Theme.tokens.pageBackground
        value: body.controller ? body.controller.themeMode : "system"
        segments: [
            { value: "system", label: qsTr("theme.system"), key: "theme-mode-system" },
            { value: "light", label: qsTr("theme.light"), key: "theme-mode-light" },
            { value: "dark", label: qsTr("theme.dark"), key: "theme-mode-dark" }
        ]
        onChanged: (value) => body.controller.setThemeMode(value)
    }
    Label {
        textFormat: Text.PlainText
        objectName: "theme-palette-heading"
        text: qsTr("theme.section.palette") + " · " + (body.controller ? qsTr(body.controller.paletteLabelKey) : "")
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.secondaryText
    }
    Row {
        id: palettes
        width: body.width - body.leftPadding - body.rightPadding
        readonly property var names: body.controller ? body.controller.paletteNames() : []
        spacing: names.length > 1 ? (width - names.length * 48) / (names.length - 1) : 0
        Repeater {
            model: palettes.names
            Item {
                id: option
                required property string modelData
                readonly property bool selected: body.controller && body.controller.paletteName === modelData
                objectName: "theme-palette-" + modelData
                width: 48
                height: 48
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("theme.palette." + modelData)
                Accessible.checked: selected
                Rectangle {
                    anchors.centerIn: parent
                    width: 42
                    height: 42
                    radius: 21
                    color: "transparent"
                    border.width: 2
                    border.color: option.selected ? Theme.secondaryText : "transparent"
                }
                PaletteSwatch {
                    anchors.centerIn: parent
                    diameter: 34
                    // Dark or light: the swatch follows the brightness in force.
                    colors: (Theme.dark, body.controller ? body.controller.swatchColors(option.modelData)
                                                        : [Theme.tokens.accentLight, Theme.tokens.accent])
                }
                TapHandler { onTapped: body.controller.setPalette(option.modelData) }
            }
        }
    }
}
