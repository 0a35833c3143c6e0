pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// My words: the ring of the three groups and a row per group with its count and share. The
// rows and "All words" open the word list once that page exists.
VocabDashboardCard {
    id: card
    objectName: "vocab-overview"
    property int newCount: 0
    property int learningCount: 0
    property int masteredCount: 0
    property bool canOpen: false
    // -1: all words; else the group.
    signal open(int group)
    readonly property int total: newCount + learningCount + masteredCount
    readonly property var groupColors: [Theme.tokens.accent, "#FF9F0A", "#34C759"]
    title: qsTr("vocabulary.overview.title")

    function share(count) {
        if (card.total <= 0)
            return 0
        const p = count * 100 / card.total
        return Math.floor(p + 0.5)
    }

    trailing: [
        AbstractButton {
            id: allLink
            objectName: "vocab-list-entry"
            visible: card.canOpen
            width: Math.max(44, linkRow.implicitWidth + 16)
            height: 44
            onClicked: card.open(-1)
            background: Rectangle {
                radius: 8
                color: Theme.tokens.textPrimary
                opacity: allLink.pressed ? 0.08 : 0
            }
            contentItem: Item {
                Row {
                    id: linkRow
                    anchors.right: parent.right
                    anchors.rightMargin: 0
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        text: qsTr("vocabulary.overview.all")
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    Text { textFormat: Text.PlainText; text: "\u203A"; font.pixelSize: 17; color: Theme.secondaryText }
                }
            }
        }
    ]

    Item {
        width: parent.width
        height: Math.max(112, groupRows.height)
        Item {
            width: 112
            height: 112
            anchors.verticalCenter: parent.verticalCenter
            VocabRing {
                objectName: "vocab-overview-ring"
                anchors.fill: parent
                counts: [card.newCount, card.learningCount, card.masteredCount]
                colors: card.groupColors
                trackColor: Qt.rgba(Theme.scheme.onSurface.r, Theme.scheme.onSurface.g, Theme.scheme.onSurface.b, 0.06)
            }
            Column {
                anchors.centerIn: parent
                Text {
                    textFormat: Text.PlainText
                    objectName: "vocab-overview-total"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.total
                    font.pixelSize: 24
                    font.weight: Font.ExtraBold
                    color: Theme.tokens.textPrimary
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("vocabulary.overview.unit")
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
            }
        }
        Item {
            x: 128
            width: parent.width - 128
            height: parent.height
            Text {
                textFormat: Text.PlainText
                objectName: "vocab-overview-placeholder"
                visible: card.total === 0
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: qsTr("vocabulary.placeholder")
                font.pixelSize: 13
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Column {
                id: groupRows
                visible: card.total > 0
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                Repeater {
                    model: [
                        { name: "newWord", key: "vocabulary.group.new", count: card.newCount, group: 0 },
                        { name: "learning", key: "vocabulary.group.learning", count: card.learningCount, group: 1 },
                        { name: "mastered", key: "vocabulary.group.mastered", count: card.masteredCount, group: 2 }]
                    delegate: AbstractButton {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "vocab-overview-" + row.modelData.name
                        width: parent ? parent.width : 0
                        height: 44
                        enabled: card.canOpen
                        onClicked: card.open(row.modelData.group)
                        background: Rectangle {
                            color: Theme.tokens.textPrimary
                            opacity: row.pressed ? 0.06 : 0
                            radius: 6
                        }
                        contentItem: Item {
                            Rectangle {
                                visible: row.index > 0
                                width: parent.width
                                height: 0.5
                                color: Theme.tokens.separator
                                opacity: 0.3
                            }
                            Rectangle {
                                id: dot
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8; height: 8; radius: 4
                                color: card.groupColors[row.modelData.group]
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors { left: dot.right; leftMargin: 8; right: countLabel.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                text: qsTr(row.modelData.key)
                                font.pixelSize: 15
                                color: Theme.tokens.textPrimary
                                elide: Text.ElideRight
                            }
                            Text {
                                id: countLabel
                                textFormat: Text.PlainText
                                anchors { right: shareLabel.left; verticalCenter: parent.verticalCenter }
                                text: row.modelData.count
                                font.pixelSize: 17
                                font.weight: Font.ExtraBold
                                color: Theme.tokens.textPrimary
                            }
                            Text {
                                id: shareLabel
                                textFormat: Text.PlainText
                                anchors { right: chevron.left; rightMargin: 4; verticalCenter: parent.verticalCenter }
                                width: 40
                                horizontalAlignment: Text.AlignRight
                                text: card.share(row.modelData.count) + "%"
                                font.pixelSize: 12
                                color: Theme.secondaryText
                            }
                            Text {
                                id: chevron
                                textFormat: Text.PlainText
                                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                width: card.canOpen ? implicitWidth : 0
                                visible: card.canOpen
                                text: "\u203A"
                                font.pixelSize: 17
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }
        }
    }
}
