import QtQuick
import QtQuick.Controls
import Merlowave

// Centred icon, message and optional action (an Item given as `action`).
Item {
    id: emptyState
    objectName: "app-empty-state"
    property string message
    property string icon: "\u25CB"
    property Component action: null
    implicitWidth: body.implicitWidth + 56
    implicitHeight: body.implicitHeight + 56
    // Made the first time the state shows: most pages hold one that never does.
    property bool shownOnce: false
    onVisibleChanged: if (visible) shownOnce = true
    Loader {
        id: body
        anchors.centerIn: parent
        width: Math.max(0, emptyState.width - 56)
        active: emptyState.visible || emptyState.shownOnce
        // The linter does not follow ids into an inline component; they resolve at run time.
        // qmllint disable unqualified
        sourceComponent: Component {
            Column {
                id: column
                Label {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: emptyState.icon
                    font.pixelSize: 44
                    color: Theme.alpha(Theme.secondaryText, 0.45)
                }
                Item { width: 1; height: 14 }
                Label {
                    textFormat: Text.PlainText
                    objectName: "app-empty-state-message"
                    width: parent.width
                    text: emptyState.message
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    color: Theme.secondaryText
                }
                Item { width: 1; height: 16; visible: emptyState.action !== null }
                Loader {
                    anchors.horizontalCenter: parent.horizontalCenter
                    sourceComponent: emptyState.action
                }
            }
        }
    }
}
