pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The body of a row or page action popover: one row per item ({id, icon, label}) in the given
// order; a tap closes the popover with the item's id, and the caller then runs it.
Column {
    id: menu
    objectName: "row-action-menu"
    property var dialog
    property var items: []
    property real menuWidth: 240
    width: menuWidth
    topPadding: 8
    bottomPadding: 8
    Repeater {
        model: menu.items
        delegate: ItemDelegate {
            id: entry
            required property var modelData
            objectName: "row-action-" + modelData.id
            width: menu.width
            // A label too long for the row takes a second line rather than being cut.
            height: Math.max(20, entryLabel.implicitHeight) + 14 * 2
            leftPadding: 20
            rightPadding: 20
            onClicked: menu.dialog.done(entry.modelData.id)
            // The popover's own surface shows through; a press tints it (the style's white
            // background stood out on dark surfaces).
            background: Rectangle {
                color: entry.down ? Theme.alpha(Theme.scheme.onSurface, 0.08)
                                  : entry.hovered ? Theme.alpha(Theme.scheme.onSurface, 0.04) : "transparent"
            }
            contentItem: Row {
                spacing: 14
                PlayerIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.modelData.icon
                    size: 20
                    color: Theme.tokens.accent
                }
                Label {
                    id: entryLabel
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: entry.width - 20 - 14 - 40
                    text: entry.modelData.label
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.scheme.onSurface
                }
            }
        }
    }
}
