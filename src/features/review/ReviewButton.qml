import QtQuick
import QtQuick.Controls
import Merlowave

// The review and word pages' button in the theme's colours: "filled" (accent pill),
// "plain" (a surface card) or "link" (accent text only).
Button {
    id: button
    property string kind: "filled"
    property color textColor: kind === "filled" ? Theme.scheme.onPrimary : Theme.tokens.accent
    leftPadding: 20
    rightPadding: 20
    topPadding: 10
    bottomPadding: 10
    hoverEnabled: true
    contentItem: Label {
        text: button.text
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: button.textColor
        opacity: button.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: button.kind === "filled" ? height / 2 : 20
        color: button.kind === "filled" ? Theme.scheme.primary : button.kind === "plain" ? Theme.tokens.surface : "transparent"
        opacity: button.pressed ? 0.8 : 1
    }
}
