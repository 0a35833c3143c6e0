pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// Pick one value out of a short list: options [{label, selected, value}]. finished(value), or
// finished(undefined) when dismissed.
AdaptivePopover {
    id: sheet
    property var options: []
    property string title
    property string message
    cardWidth: 380
    backgroundColor: Theme.tokens.surface
    result: undefined

    Column {
        width: sheet.anchored ? sheet.cardWidth : sheet.win.width
        topPadding: 16
        bottomPadding: 12
        leftPadding: 20
        rightPadding: 20
        Column {
            width: parent.width - 40
            leftPadding: 4
            bottomPadding: 8
            spacing: 4
            Label {
                textFormat: Text.PlainText
                text: sheet.title
                font.pixelSize: 16
                font.weight: Font.ExtraBold
                color: Theme.scheme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                objectName: "settings-option-message"
                visible: sheet.message.length > 0
                text: sheet.message
                font.pixelSize: 12
                color: Theme.secondaryText
                width: parent.width - 4
                wrapMode: Text.Wrap
            }
        }
        Repeater {
            model: sheet.options
            ItemDelegate {
                id: option
                required property var modelData
                required property int index
                objectName: "settings-option-" + index
                width: parent.width - 40
                leftPadding: 8
                rightPadding: 8
                topPadding: 14
                bottomPadding: 14
                Accessible.role: Accessible.Button
                Accessible.checked: !!modelData.selected
                background: Rectangle { radius: 12; color: option.down ? Theme.alpha(Theme.scheme.onSurface, 0.08) : "transparent" }
                contentItem: Row {
                    spacing: 8
                    Label {
                        textFormat: Text.PlainText
                        width: parent.width - 26
                        text: option.modelData.label
                        font.pixelSize: 16
                        font.weight: option.modelData.selected ? Font.Bold : Font.Normal
                        color: option.modelData.selected ? Theme.tokens.accent : Theme.scheme.onSurface
                    }
                    Label {
                        textFormat: Text.PlainText
                        visible: !!option.modelData.selected
                        text: "\u2713"
                        font.pixelSize: 18
                        color: Theme.tokens.accent
                    }
                }
                onClicked: sheet.done(modelData.value)
            }
        }
    }
}
