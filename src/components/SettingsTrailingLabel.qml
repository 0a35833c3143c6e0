import QtQuick
import QtQuick.Controls
import Merlowave
import "Theme.js" as T

// The row's current value (at most 136 wide, cut with an ellipsis) and a chevron.
Row {
    property alias text: value.text
    spacing: 4
    Label {
        id: value
        objectName: "settings-trailing-label"
        width: Math.min(implicitWidth, 136)
        elide: Text.ElideRight
        maximumLineCount: 1
        color: T.secondaryText(App.theme.theme)
        anchors.verticalCenter: parent.verticalCenter
    }
    SettingsTrailingChevron { anchors.verticalCenter: parent.verticalCenter }
}
