import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Merlowave

// A round heart button, filled while the episode is saved.
Item {
    id: button
    property bool faved: false
    property real size: 56
    signal toggled()

    objectName: "episode-fave-button"
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: faved
    Accessible.name: faved ? qsTr("a11y.unfave") : qsTr("a11y.fave")

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.tokens.surface
        border.color: Theme.tokens.separator
        opacity: tap.pressed ? 0.8 : 1
    }
    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: button.size / 56
        ShapePath {
            strokeWidth: 1.8
            strokeColor: button.faved ? Theme.tokens.danger : Theme.tokens.textPrimary
            fillColor: button.faved ? Theme.tokens.danger : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M12 20.5s-7.5-4.6-7.5-10.2A4.3 4.3 0 0 1 12 7.6a4.3 4.3 0 0 1 7.5 2.7c0 5.6-7.5 10.2-7.5 10.2z" }
        }
    }
    ToolTip.visible: hover.hovered
    ToolTip.text: Accessible.name
    HoverHandler { id: hover }
    TapHandler { id: tap; onTapped: button.toggled() }
}
