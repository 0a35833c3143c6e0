import QtQuick
import QtQuick.Controls
import Merlowave
import "Theme.js" as T

Label {
    objectName: "settings-trailing-chevron"
    text: "\u203A"
    font.pixelSize: 20
    color: T.secondaryText(App.theme.theme)
    verticalAlignment: Text.AlignVCenter
}
