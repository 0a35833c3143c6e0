import QtQuick
import Merlowave

// The skip buttons' circular arrow with the number of seconds in it. The usual steps have a
// glyph of their own; any other number is drawn over the plain arrow, lowered into its bowl.
Item {
    id: glyph
    property int seconds: 15
    property bool forward: false
    property real size: 22
    property color color: Theme.tokens.textPrimary
    readonly property bool numberedIcon: PlayerFormat.skipGlyphHasNumberedIcon(seconds)

    objectName: numberedIcon ? "skip-glyph-numbered" : "skip-glyph-drawn"
    implicitWidth: size
    implicitHeight: size

    PlayerIcon {
        anchors.centerIn: parent
        name: glyph.forward ? "arrowForward" : "arrowBack"
        size: glyph.size
        color: glyph.color
    }
    // The ready-made glyphs: the number set tight in the middle.
    Text {
        textFormat: Text.PlainText
        visible: glyph.numberedIcon
        anchors.centerIn: parent
        anchors.verticalCenterOffset: glyph.size * 0.04
        text: glyph.seconds
        color: glyph.color
        font.pixelSize: glyph.size * 0.36
        font.weight: Font.Bold
        font.family: Theme.fontFamily
    }
    // Any other number: extra-bold at 0.34 of the size under an empty band of 0.14.
    Text {
        textFormat: Text.PlainText
        objectName: "skip-glyph-number"
        visible: !glyph.numberedIcon
        anchors.horizontalCenter: parent.horizontalCenter
        y: glyph.size * 0.14 + (glyph.size * 0.86 - height) / 2
        text: glyph.seconds
        color: glyph.color
        font.pixelSize: glyph.size * 0.34
        font.weight: Font.ExtraBold
        font.family: Theme.fontFamily
    }
}
