import QtQuick
import QtQuick.Controls
import Merlowave

// The minor-mode screens' filled button: full width, in the theme's primary colour.
AppButton {
    id: button
    implicitHeight: 48
    highlighted: true
    contentItem: Label {
        textFormat: Text.PlainText
        text: button.text
        font.pixelSize: 16
        font.weight: Font.DemiBold
        font.family: Theme.fontFamily
        color: Theme.scheme.onPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        color: Theme.scheme.primary
        opacity: button.down ? 0.8 : 1
    }
}
