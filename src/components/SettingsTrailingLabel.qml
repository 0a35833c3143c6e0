import QtQuick
import QtQuick.Controls
import Merlowave

// The row's current value (at most 136 wide, cut with an ellipsis) and a chevron.
Row {
    property alias text: value.text
    spacing: 4
    Label {
        id: value
        textFormat: Text.PlainText
        objectName: "settings-trailing-label"
        width: Math.min(implicitWidth, 136)
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.secondaryText
        anchors.verticalCenter: parent.verticalCenter
    }
    SettingsTrailingChevron { anchors.verticalCenter: parent.verticalCenter }
}
