import QtQuick
import QtQuick.Controls.Basic

// A word in a capsule: an optional small prefix, then the text; emphasized chips use the soft
// accent behind accent-coloured text. The whole capsule is the tap area.
AbstractButton {
    id: chip
    required property string chipText
    property var prefix: null
    property bool emphasized: false
    required property var appearance

    readonly property bool showsPrefix: prefix !== null && prefix !== undefined && prefix.length > 0

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    implicitWidth: leftPadding + row.implicitWidth + rightPadding
    implicitHeight: topPadding + row.implicitHeight + bottomPadding
    // The flow places chips by their size: keep it the natural one.
    width: implicitWidth
    height: implicitHeight
    Accessible.name: chipText

    background: Rectangle {
        radius: height / 2
        color: chip.emphasized ? Qt.rgba(chip.appearance.accentSoft.r, chip.appearance.accentSoft.g,
                                         chip.appearance.accentSoft.b, chip.appearance.accentSoft.a * 0.6)
                               : chip.appearance.chip
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: chip.appearance.text
            opacity: chip.pressed ? 0.08 : chip.hovered ? 0.04 : 0
        }
    }
    contentItem: Row {
        id: row
        spacing: 4
        Text {
            textFormat: Text.PlainText
            objectName: "chip-prefix"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.showsPrefix
            text: chip.showsPrefix ? chip.prefix : ""
            font.pixelSize: 11
            color: chip.appearance.secondaryText
        }
        Text {
            textFormat: Text.PlainText
            objectName: "chip-text"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.chipText
            font.pixelSize: 12
            font.weight: Font.Bold
            color: chip.emphasized ? chip.appearance.accent : chip.appearance.text
        }
    }
}
