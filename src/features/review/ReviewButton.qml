import QtQuick
import QtQuick.Controls
import Merlowave

// The review and word pages' button in the theme's colours: "filled" (accent pill),
// "plain" (a surface card), "outlined" (a surface card outlined in its text colour) or "link"
// (accent text only); `iconName` puts a line icon before the text.
AppButton {
    id: button
    property string kind: "filled"
    property string iconName
    textColor: kind === "filled" ? Theme.scheme.onPrimary : Theme.tokens.accent
    leftPadding: 20
    rightPadding: 20
    topPadding: 10
    bottomPadding: 10
    // As tall as its words, whatever the app button's least height.
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    hoverEnabled: true
    contentItem: Item {
        implicitWidth: label.implicitWidth + (icon.visible ? icon.width + 8 : 0)
        implicitHeight: label.implicitHeight
        opacity: button.enabled ? 1 : 0.5
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 8
            PlayerIcon {
                id: icon
                visible: button.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: button.iconName
                size: 18
                color: button.textColor
            }
            Label {
                id: label
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, button.availableWidth - (icon.visible ? icon.width + 8 : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: button.textColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }
    background: Rectangle {
        radius: button.kind === "filled" ? height / 2 : 20
        color: button.kind === "filled" ? Theme.scheme.primary
             : button.kind === "plain" || button.kind === "outlined" ? Theme.tokens.surface : "transparent"
        border.width: button.kind === "outlined" ? 1.5 : (button.visualFocus ? 2 : 0)
        border.color: button.kind === "outlined" ? button.textColor : Theme.tokens.accent
        opacity: button.pressed ? 0.8 : 1
    }
}
