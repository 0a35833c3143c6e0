import QtQuick
import QtQuick.Controls
import Merlowave

Label {
    textFormat: Text.PlainText
    objectName: "settings-trailing-chevron"
    text: "\u203A"
    font.pixelSize: 20
    color: Theme.secondaryText
    verticalAlignment: Text.AlignVCenter
}
