import QtQuick
import QtQuick.Controls
import Merlowave

// A show's CEFR level, as the backend sends it, in upper case on the soft accent.
Rectangle {
    id: badge
    objectName: "cefr-badge"
    property string level
    readonly property string text: CatalogElements.badgeText(badge.level)
    implicitWidth: label.implicitWidth + 13
    implicitHeight: label.implicitHeight + 5
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: Theme.tokens.accentSoft
    Accessible.role: Accessible.StaticText
    Accessible.name: badge.text
    Label {
        id: label
        objectName: "cefr-badge-text"
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        renderType: Text.NativeRendering
        font.family: Theme.fontFamily
        font.pixelSize: 10
        font.weight: 800
        font.letterSpacing: 0.4
        color: Theme.tokens.accentStrong
    }
}
