import QtQuick
import QtQuick.Controls
import Merlowave

// Always 24 wide, so unselected rows line up with the selected one.
Item {
    property bool selected: false
    implicitWidth: 24
    implicitHeight: 24
    Label {
        textFormat: Text.PlainText
        objectName: "settings-checkmark"
        anchors.centerIn: parent
        visible: parent.selected
        text: "\u2713"
        font.pixelSize: 18
        color: Theme.tokens.accent
    }
}
