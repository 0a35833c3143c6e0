import QtQuick
import QtQuick.Controls
import Merlowave

// One imported dictionary ("mdict-<id>"): a tap selects it; a swipe from the trailing edge reveals
// Add resources and Delete (half of the width). Neither works while an import runs.
Item {
    id: row
    objectName: "mdict-" + bundleId
    property string bundleId
    property string name
    property bool hasResources: true
    property bool selected: false
    property bool busy: false
    signal selectRequested()
    signal supplementRequested()
    signal deleteRequested()

    implicitHeight: tile.implicitHeight
    height: implicitHeight
    clip: true
    onBusyChanged: if (busy) swipe.close()

    RowSwipe {
        id: swipe
        width: row.width
        actionsShare: 0.5
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        enabled: !row.busy
        preventStealing: swipe.swiping
        onPressed: mouse => swipe.press(mouse.x, mouse.y)
        onPositionChanged: mouse => swipe.move(mouse.x, mouse.y)
        onReleased: swipe.release()
        onCanceled: swipe.cancel()
        onClicked: {
            if (swipe.tapAllowed())
                row.selectRequested()
        }
    }

    // The tile's loader makes the trailing component elsewhere, so components here are not bound.
    // qmllint disable unqualified
    Repeater {
        model: swipe.offset < 0 ? 1 : 0
        delegate: Row {
            id: actions
            objectName: "mdict-actions-" + row.bundleId
            x: content.x + content.width
            width: swipe.extent
            height: content.height
            Repeater {
                model: ["supplement", "delete"]
                delegate: AbstractButton {
                    id: action
                    required property string modelData
                    objectName: "mdict-" + modelData + "-" + row.bundleId
                    width: actions.width / 2
                    height: actions.height
                    onClicked: {
                        // Closing the swipe destroys this delegate: act first.
                        if (modelData === "supplement")
                            row.supplementRequested()
                        else
                            row.deleteRequested()
                        swipe.close()
                    }
                    background: Rectangle {
                        color: action.modelData === "delete" ? Theme.scheme.error : Theme.tokens.accent
                        opacity: action.pressed ? 0.85 : 1
                    }
                    contentItem: Column {
                        spacing: 4
                        topPadding: (action.height - implicitHeight) / 2
                        PlayerIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: action.modelData === "delete" ? "trash" : "folderPlus"
                            size: 20
                            color: action.modelData === "delete" ? Theme.scheme.onError : "white"
                        }
                        Label {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: action.width - 8
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: action.modelData === "delete" ? qsTr("common.delete") : qsTr("mdict.supplement")
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: action.modelData === "delete" ? Theme.scheme.onError : "white"
                        }
                    }
                }
            }
        }
    }

    // qmllint enable unqualified
    Item {
        id: content
        x: swipe.offset
        width: row.width
        height: row.height
        Behavior on x {
            enabled: !swipe.swiping
            NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: touch.pressed && !swipe.swiping ? Theme.alpha(Theme.scheme.onSurface, 0.05) : "transparent"
        }
        SettingsTile {
            id: tile
            objectName: "mdict-tile-" + row.bundleId
            icon: "\u25A3"
            title: row.name
            subtitle: row.hasResources ? "" : qsTr("mdict.noResources")
            trailing: Component { Item { implicitWidth: 24; implicitHeight: 24 } }
            SettingsCheckmark {
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                selected: row.selected
            }
        }
    }
}
