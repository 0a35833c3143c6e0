import QtQuick

// One sense: the part-of-speech badge (when there is one) beside the definition, the English
// definition, the example and its translation. The texts wrap; none is ever cut.
Item {
    id: sense
    required property var modelData
    required property var appearance
    readonly property bool hasBadge: modelData.pos.length > 0

    objectName: "sense"
    implicitHeight: Math.max(badge.visible ? badge.height + 2 : 0, texts.implicitHeight) + 8

    Rectangle {
        id: badge
        objectName: "sense-pos"
        visible: sense.hasBadge
        y: 4 + 2
        width: posText.implicitWidth + 12
        height: posText.implicitHeight + 2
        radius: 6
        color: sense.appearance.badge
        Text {
            textFormat: Text.PlainText
            id: posText
            anchors.centerIn: parent
            text: sense.modelData.pos
            font.pixelSize: 11
            font.weight: Font.Bold
            color: sense.appearance.secondaryText
        }
    }
    Column {
        id: texts
        x: sense.hasBadge ? badge.width + 8 : 0
        y: 4
        width: sense.width - x
        spacing: 3
        Text {
            textFormat: Text.PlainText
            objectName: "sense-definition"
            width: parent.width
            text: sense.modelData.definition
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: sense.appearance.text
        }
        Item {
            // One point closer to the definition than the column's spacing.
            width: parent.width
            visible: sense.modelData.definitionEn !== null
            height: definitionEn.implicitHeight - 1
            Text {
                id: definitionEn
                textFormat: Text.PlainText
                y: -1
                width: parent.width
                text: sense.modelData.definitionEn || ""
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: sense.appearance.secondaryText
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: sense.modelData.example !== null
            text: sense.modelData.example || ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.italic: true
            color: sense.appearance.secondaryText
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            visible: sense.modelData.exampleTranslation !== null
            text: sense.modelData.exampleTranslation || ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: sense.appearance.secondaryText
        }
    }
}
