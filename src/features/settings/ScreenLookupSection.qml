import QtQuick
import QtQuick.Controls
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

    component SwitchRow: SettingsTile {
        id: switchRow
        property bool checked: false
        property bool switchEnabled: true
        signal toggled(bool on)
        tappable: switchRow.switchEnabled
        onTapped: switchRow.toggled(!switchRow.checked)
        trailing: Component { Item { implicitWidth: 48; implicitHeight: 28 } }
        Switch {
            id: toggle
            objectName: switchRow.objectName + "-switch"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            checked: switchRow.checked
            enabled: switchRow.switchEnabled
            focusPolicy: Qt.NoFocus
            onToggled: switchRow.toggled(toggle.checked)
        }
    }

    SwitchRow {
        objectName: "screen-lookup-switch"
        icon: "\u2316"
        title: qsTr("screenLookup.title")
        subtitle: group.section.signedIn ? "" : qsTr("screenLookup.loginRequired")
        checked: group.section.enabled
        switchEnabled: group.section.signedIn
        onToggled: (on) => group.section.setEnabled(on)
    }

    SettingsTile {
        id: hotkeyTile
        objectName: "screen-lookup-hotkey-tile"
        visible: group.section.enabled
        icon: "\u2328"
        title: qsTr("screenLookup.hotkey")
        subtitle: group.section.recording ? qsTr("screenLookup.hotkey.hint") : ""
        tappable: true
        onTapped: group.section.toggleRecording()
        trailing: Component {
            Item {
                implicitWidth: hotkeyControls.implicitWidth + 4
                implicitHeight: 32
            }
        }
        Row {
            id: hotkeyControls
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 10
            Pill {
                objectName: "screen-lookup-hotkey-reset"
                visible: group.section.resetVisible
                anchors.verticalCenter: parent.verticalCenter
                filled: false
                tint: Theme.secondaryText
                text: qsTr("screenLookup.hotkey.reset")
                onClicked: group.section.resetHotkey()
            }
            Rectangle {
                id: cap
                // A tap on it is the tile's.
                objectName: "screen-lookup-hotkey-cap"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: Math.max(64, capLabel.implicitWidth + 24)
                implicitHeight: 32
                radius: 8
                color: group.section.recording ? Theme.tokens.accentSoft : Theme.alpha(Theme.scheme.onSurface, 0.06)
                border.width: group.section.capFrame === "none" ? 0 : 1.5
                border.color: group.section.capFrame === "danger" ? Theme.tokens.danger : Theme.tokens.accent
                Label {
                    id: capLabel
                    objectName: "screen-lookup-hotkey-text"
                    anchors.centerIn: parent
                    text: group.section.recording ? qsTr("screenLookup.hotkey.recording") : group.section.hotkeyText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: group.section.recording ? Theme.tokens.accent : Theme.scheme.onSurface
                }
            }
        }
        // Holds the keyboard focus while recording and hands the keys to the section.
        ScreenLookupHotkeyCatcher {
            section: group.section
            width: 0
            height: 0
        }
    }

    SettingsTile {
        objectName: "screen-lookup-issue"
        visible: group.section.warningVisible
        destructive: true
        icon: "\u26A0"
        title: qsTr("screenLookup.issue.title")
        subtitle: group.section.warningMessage
        trailing: Component { Item {} }
    }

    SwitchRow {
        objectName: "screen-lookup-enhanced"
        visible: group.section.enhancedVisible
        icon: "\u25C9"
        title: qsTr("screenLookup.enhanced")
        checked: group.section.enhanced
        onToggled: (on) => group.section.setEnhanced(on)
    }

    SettingsTile {
        objectName: "screen-lookup-permission-accessibility"
        visible: group.section.accessibilityTileVisible
        destructive: true
        icon: "\u26A0"
        title: qsTr("screenLookup.permission.accessibility")
        tappable: true
        onTapped: group.section.grantAccessibility()
        trailing: Component { Item { implicitWidth: accessibilityGrant.implicitWidth + 4; implicitHeight: 30 } }
        Pill {
            id: accessibilityGrant
            objectName: "screen-lookup-grant-accessibility"
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            tint: Theme.scheme.error
            text: qsTr("screenLookup.permission.grant")
            onClicked: group.section.grantAccessibility()
        }
    }

    SettingsTile {
        objectName: "screen-lookup-permission-screen-recording"
        visible: group.section.screenRecordingTileVisible
        destructive: true
        icon: "\u26A0"
        title: qsTr("screenLookup.permission.screenRecording")
        subtitle: group.section.restartVisible ? qsTr("screenLookup.permission.restartHint") : ""
        tappable: true
        onTapped: group.section.grantScreenRecording()
        trailing: Component { Item { implicitWidth: recordingButtons.implicitWidth + 4; implicitHeight: 30 } }
        Row {
            id: recordingButtons
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 8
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
}
