import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The screen lookup section of the dictionary settings page: the switch, the shortcut with its
// recorder, the shortcut's problem, enhanced lookup and the permissions it still needs. It
// draws what ScreenLookupSectionController says and hands taps and keys back to it.
SettingsGroup {
    id: group
    required property ScreenLookupSectionController section

    objectName: "screen-lookup-section"
    width: parent ? parent.width : implicitWidth
    Component.onCompleted: group.section.appear()
    Component.onDestruction: group.section.disappear()

    // A settings row (as SettingsTile draws one) whose trailing controls are its children.
    component Tile: Item {
        id: tile
        property string icon
        property string title
        property string subtitle
        property bool danger: false
        property bool tappable: false
        default property alias trailing: trailingRow.data
        property alias extra: extraHolder.data
        signal tapped()
        implicitHeight: row.implicitHeight + 28
        width: parent ? parent.width : implicitWidth
        Accessible.role: tile.tappable ? Accessible.Button : Accessible.StaticText
        Accessible.name: tile.title

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.scheme.onSurface
            opacity: tile.tappable && tileTap.pressed ? 0.08 : 0
        }
        TapHandler {
            id: tileTap
            enabled: tile.tappable
            onTapped: tile.tapped()
        }
        Item { id: extraHolder }
        RowLayout {
            id: row
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 14; bottomMargin: 14 }
            spacing: 14
            Label {
                textFormat: Text.PlainText
                text: tile.icon
                font.pixelSize: 22
                Layout.preferredWidth: 22
                horizontalAlignment: Text.AlignHCenter
                color: tile.danger ? Theme.scheme.error : Theme.scheme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    textFormat: Text.PlainText
                    text: tile.title
                    font.pixelSize: 16
                    color: tile.danger ? Theme.scheme.error : Theme.scheme.onSurface
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Label {
                    textFormat: Text.PlainText
                    visible: tile.subtitle.length > 0
                    text: tile.subtitle
                    font.pixelSize: 12
                    color: tile.danger ? Theme.scheme.error : Theme.secondaryText
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
            }
            Row {
                id: trailingRow
                spacing: 8
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    component Pill: Rectangle {
        id: pill
        property string text
        property bool filled: true
        property color tint: Theme.tokens.accent
        signal clicked()
        implicitWidth: pillLabel.implicitWidth + 28
        implicitHeight: 30
        radius: 15
        color: pill.filled ? pill.tint : "transparent"
        border.width: pill.filled ? 0 : 1
        border.color: pill.tint
        opacity: pillTap.pressed ? 0.75 : 1
        Label {
            id: pillLabel
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: pill.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: pill.filled ? "white" : pill.tint
        }
        TapHandler {
            id: pillTap
            // Its own tap only: the tile under it does not see it.
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: pill.clicked()
        }
    }

    component SwitchTile: Tile {
        id: switchTile
        property bool checked: false
        property bool switchEnabled: true
        signal toggled(bool on)
        tappable: switchTile.switchEnabled
        onTapped: switchTile.toggled(!switchTile.checked)
        AppSwitch {
            id: toggle
            objectName: switchTile.objectName + "-switch"
            checked: switchTile.checked
            enabled: switchTile.switchEnabled
            focusPolicy: Qt.NoFocus
            onToggled: switchTile.toggled(toggle.checked)
        }
    }

    SwitchTile {
        objectName: "screen-lookup-switch"
        icon: "\u22A1"
        title: qsTr("screenLookup.title")
        subtitle: group.section.signedIn ? "" : qsTr("screenLookup.loginRequired")
        checked: group.section.enabled
        switchEnabled: group.section.signedIn
        onToggled: (on) => group.section.setEnabled(on)
    }

    Tile {
        objectName: "screen-lookup-hotkey-tile"
        visible: group.section.enabled
        icon: group.section.hotkeyIcon
        title: qsTr("screenLookup.hotkey")
        subtitle: group.section.recording ? group.section.hotkeyHint : ""
        tappable: true
        onTapped: group.section.toggleRecording()
        // Holds the keyboard focus while recording and hands the keys to the section.
        extra: ScreenLookupHotkeyCatcher { section: group.section }

        Pill {
            objectName: "screen-lookup-hotkey-reset"
            visible: group.section.resetVisible
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            filled: false
            tint: Theme.secondaryText
            text: qsTr("screenLookup.hotkey.reset")
            onClicked: group.section.resetHotkey()
        }
        // The key cap; a tap on it is the tile's.
        Rectangle {
            objectName: "screen-lookup-hotkey-cap"
            implicitWidth: Math.max(64, capLabel.implicitWidth + 24)
            implicitHeight: 32
            width: implicitWidth
            height: implicitHeight
            radius: 8
            color: group.section.recording ? Theme.tokens.accentSoft : Theme.alpha(Theme.scheme.onSurface, 0.06)
            border.width: group.section.capFrame === "none" ? 0 : 1.5
            border.color: group.section.capFrame === "danger" ? Theme.tokens.danger : Theme.tokens.accent
            Label {
                id: capLabel
                textFormat: Text.PlainText
                objectName: "screen-lookup-hotkey-text"
                anchors.centerIn: parent
                text: group.section.recording ? qsTr("screenLookup.hotkey.recording") : group.section.hotkeyText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: group.section.recording ? Theme.tokens.accent : Theme.scheme.onSurface
            }
        }
    }

    Tile {
        objectName: "screen-lookup-issue"
        visible: group.section.warningVisible
        danger: true
        icon: "\u26A0"
        title: qsTr("screenLookup.issue.title")
        subtitle: group.section.warningMessage
    }

    SwitchTile {
        objectName: "screen-lookup-enhanced"
        visible: group.section.enhancedVisible
        icon: "\u25C9"
        title: qsTr("screenLookup.enhanced")
        checked: group.section.enhanced
        onToggled: (on) => group.section.setEnhanced(on)
    }

    Tile {
        objectName: "screen-lookup-permission-accessibility"
        visible: group.section.accessibilityTileVisible
        danger: true
        icon: "\u26A0"
        title: qsTr("screenLookup.permission.accessibility")
        tappable: true
        onTapped: group.section.grantAccessibility()
        Pill {
            objectName: "screen-lookup-grant-accessibility"
            tint: Theme.scheme.error
            text: qsTr("screenLookup.permission.grant")
            onClicked: group.section.grantAccessibility()
        }
    }

    Tile {
        objectName: "screen-lookup-permission-screen-recording"
        visible: group.section.screenRecordingTileVisible
        danger: true
        icon: "\u26A0"
        title: qsTr("screenLookup.permission.screenRecording")
        subtitle: group.section.restartVisible ? qsTr("screenLookup.permission.restartHint") : ""
        tappable: true
        onTapped: group.section.grantScreenRecording()
        Pill {
            objectName: "screen-lookup-restart"
            visible: group.section.restartVisible
            filled: false
            tint: Theme.scheme.error
            text: qsTr("screenLookup.permission.restart")
            onClicked: group.section.relaunch()
        }
        Pill {
            objectName: "screen-lookup-grant-screen-recording"
            tint: Theme.scheme.error
            text: qsTr("screenLookup.permission.grant")
            onClicked: group.section.grantScreenRecording()
        }
    }
}
