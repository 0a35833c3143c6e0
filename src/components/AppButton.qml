import QtQuick
import QtQuick.Controls
import Merlowave

// The app's push button, in place of the style's grey one: a pill in the accent with white words
// when `highlighted` (in the error red when `destructive` too), accent words on nothing when
// `flat`, else the surface with a hairline. Disabled it fades but stays readable in both themes.
// Tab reaches it; Enter, Return and Space press it.
Button {
    id: control
    property bool destructive: false
    readonly property color fillColor: destructive ? Theme.tokens.danger : Theme.tokens.accent
    property color textColor: highlighted ? "white" : (flat ? fillColor : Theme.tokens.textPrimary)

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.max(40, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: 18
    rightPadding: 18
    topPadding: 8
    bottomPadding: 8
    font.pixelSize: 15
    font.weight: Font.DemiBold
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Label {
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.textColor
        opacity: control.enabled ? 1 : 0.55
    }
    background: Item {
        implicitHeight: 40
        Rectangle {
            anchors.fill: parent
            radius: Math.min(height / 2, 20)
            color: control.highlighted ? control.fillColor : (control.flat ? "transparent" : Theme.tokens.surface)
            border.width: control.highlighted || control.flat ? 0 : 1
            border.color: Theme.tokens.separator
            opacity: control.enabled ? 1 : 0.45
        }
        Rectangle {
            anchors.fill: parent
            radius: Math.min(height / 2, 20)
            color: control.highlighted ? "white" : Theme.tokens.textPrimary
            opacity: !control.enabled ? 0 : control.down ? 0.14 : (control.hovered ? 0.06 : 0)
        }
        FocusRing { shown: control.visualFocus; ringRadius: Math.min(height / 2, 20) }
    }
}
