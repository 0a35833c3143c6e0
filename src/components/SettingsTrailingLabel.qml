import QtQuick
import QtQuick.Controls
import Merlowave

// The row's current value (at most `maxWidth`, 136 unless given, cut with an ellipsis) and a
// chevron.
Row {
    id: trailing
    property alias text: value.text
    property real maxWidth: 136
    spacing: 4
    Label {
        id: value
        textFormat: Text.PlainText
        objectName: "settings-trailing-label"
        width: Math.min(implicitWidth, trailing.maxWidth)
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.secondaryText
        anchors.verticalCenter: parent.verticalCenter
    }
    SettingsTrailingChevron { anchors.verticalCenter: parent.verticalCenter }
}
