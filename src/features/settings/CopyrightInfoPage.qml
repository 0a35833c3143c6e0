pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/copyright-info": credits of the dictionary data.
SettingsPageFrame {
    id: page
    property var route
    objectName: "copyright-page"
    title: qsTr("copyright.title")
    topPadding: 16

    readonly property var credits: [
        { name: "ECDICT", descKey: "copyright.ecdict.desc", license: "MIT License", modifiedKey: "copyright.modified.no" },
        { name: "Glimra", descKey: "copyright.glimra.desc", license: "CC BY 4.0 · Glimra contributors",
          modifiedKey: "copyright.modified.glimra" }
    ]

    Column {
        width: page.columnWidth
        spacing: 12
        Repeater {
            model: page.credits
            Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: "credit-" + modelData.name
                width: page.columnWidth
                height: cardColumn.implicitHeight + 32
                radius: 16
                color: Theme.tokens.surface
                Column {
                    id: cardColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    Label {
                        textFormat: Text.PlainText
                        text: card.modelData.name
                        font.pixelSize: 17
                        font.weight: Font.ExtraBold
                        color: Theme.tokens.textPrimary
                    }
                    Item { width: 1; height: 6 }
                    Label {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: qsTr(card.modelData.descKey)
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        lineHeight: 1.5
                        color: Theme.secondaryText
                    }
                    Item { width: 1; height: 12 }
                    Repeater {
                        model: [
                            { label: qsTr("copyright.license"), value: card.modelData.license },
                            { label: qsTr("copyright.modified"), value: qsTr(card.modelData.modifiedKey) },
                            { label: qsTr("copyright.source"), value: SettingsScreens.creditSource(card.modelData.name), selectable: true }
                        ]
                        Row {
                            id: line
                            required property var modelData
                            width: cardColumn.width
                            topPadding: 3
                            bottomPadding: 3
                            Label {
                                textFormat: Text.PlainText
                                width: 76
                                text: line.modelData.label
                                font.pixelSize: 13
                                color: Theme.secondaryText
                            }
                            TextEdit {
                                textFormat: TextEdit.PlainText
                                width: parent.width - 76
                                readOnly: true
                                selectByMouse: true
                                wrapMode: Text.WrapAnywhere
                                text: line.modelData.value
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.tokens.textPrimary
                            }
                        }
                    }
                }
            }
        }
    }
}
