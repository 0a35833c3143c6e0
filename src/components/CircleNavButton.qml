import QtQuick
import QtQuick.Controls
import Merlowave

// A 40-point round button in a 44 x 44 tap area.
Item {
    id: button
    property string icon
    property string tooltip
    signal pressed()
    implicitWidth: 44
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Rectangle {
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 20
        color: Theme.tokens.surface
        opacity: tap.pressed ? 0.8 : 1
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: button.icon
            font.pixelSize: 18
            color: Theme.scheme.onSurface
        }
    }
    ToolTip.visible: tooltip.length > 0 && hover.hovered
    ToolTip.text: tooltip
    HoverHandler { id: hover }
    TapHandler { id: tap; onTapped: button.pressed() }
}
