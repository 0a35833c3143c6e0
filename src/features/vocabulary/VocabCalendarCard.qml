pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The study calendar: a heat map of the weeks that fit, the best streak and active days, a
// bubble with a tapped day's counts, and the legend.
VocabDashboardCard {
    id: card
    objectName: "vocab-calendar"
    property VocabularyController controller: null
    readonly property var monthNames: qsTr("vocabulary.calendar.months").split(",")
    readonly property color onSurface: Theme.scheme.onSurface
    readonly property var levelColors: [
        Qt.rgba(onSurface.r, onSurface.g, onSurface.b, 0.06),
        Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.25),
        Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.5),
        Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.75),
        Theme.tokens.accentStrong]
    title: qsTr("vocabulary.calendar.title")
    trailing: [
        Text {
            textFormat: Text.PlainText
            objectName: "vocab-calendar-summary"
            text: qsTr("vocabulary.calendar.summary")
                .replace("@longest", card.controller ? card.controller.longestStreak : 0)
                .replace("@active", card.controller ? card.controller.activeDays : 0)
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    ]

    function bubbleText(day) {
        if (!day || day.month === undefined)
            return ""
        const date = qsTr("vocabulary.calendar.date")
            .replace("@month", card.monthNames[day.month - 1] || "").replace("@day", day.day)
        if (!day.studied)
            return qsTr("vocabulary.calendar.tipNone").replace("@date", date)
        return qsTr("vocabulary.calendar.tip").replace("@date", date)
            .replace("@added", day.added).replace("@reviewed", day.reviewed)
    }

    Column {
        id: column
        width: parent.width
        spacing: 10
        Item {
            width: parent.width
            height: grid.height
            VocabCalendarGrid {
                id: grid
                objectName: "vocab-calendar-cells"
                anchors.right: parent.right
                width: implicitWidth
                height: implicitHeight
                controller: card.controller
                availableWidth: column.width
                levelColors: card.levelColors
                outlineColor: card.onSurface

                // Month names over the columns.
                Repeater {
                    model: grid.monthLabels
                    delegate: Text {
                        textFormat: Text.PlainText
                        required property var modelData
                        x: modelData.x
                        y: 0
                        text: card.monthNames[modelData.month - 1] || ""
                        font.pixelSize: 10
                        lineHeight: 1.0
                        color: Theme.secondaryText
                    }
                }
                // Monday, Wednesday, Friday and Sunday.
                Repeater {
                    model: 7
                    delegate: Text {
                        textFormat: Text.PlainText
                        required property int index
                        x: 0
                        y: 18 + index * 15
                        height: 12
                        verticalAlignment: Text.AlignVCenter
                        text: index % 2 === 0 ? (VocabularyScreens.narrowWeekdays[(index + 1) % 7] || "") : ""
                        font.pixelSize: 10
                        color: Theme.secondaryText
                    }
                }
                Item {
                    objectName: "vocab-calendar-today"
                    x: 18 + grid.todayCell.x * 15
                    y: 18 + grid.todayCell.y * 15
                    width: 12
                    height: 12
                }
                MouseArea {
                    objectName: "vocab-calendar-grid"
                    x: 18
                    y: 18
                    width: grid.weeks * 15 - 3
                    height: 7 * 15 - 3
                    onClicked: function(mouse) { grid.tapAt(mouse.x, mouse.y) }
                }
                // The selected day: a pointer down at the cell and the bubble above it.
                Rectangle {
                    visible: grid.selectedColumn >= 0
                    x: 18 + 15 * grid.selectedColumn + 6 - 4
                    y: 18 + 15 * grid.selectedRow - 11
                    width: 8
                    height: 8
                    rotation: 45
                    color: card.onSurface
                    z: 2
                }
                Rectangle {
                    id: bubble
                    objectName: "vocab-calendar-bubble"
                    visible: grid.selectedColumn >= 0
                    z: 3
                    width: Math.min(bubbleLabel.implicitWidth + 16, grid.width)
                    height: bubbleLabel.implicitHeight + 10
                    x: grid.selectedColumn >= 0 ? grid.bubbleX(width) : 0
                    y: 18 + 15 * grid.selectedRow - 6 - height
                    radius: 8
                    color: card.onSurface
                    Text {
                        id: bubbleLabel
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, grid.width - 16)
                        text: card.bubbleText(grid.selectedDay)
                        font.pixelSize: 12
                        font.weight: 600
                        color: Theme.tokens.surface
                        elide: Text.ElideRight
                    }
                }
            }
        }
        Row {
            objectName: "vocab-calendar-legend"
            anchors.right: parent.right
            spacing: 4
            Text { textFormat: Text.PlainText; text: qsTr("vocabulary.calendar.less"); font.pixelSize: 11; color: Theme.secondaryText; anchors.verticalCenter: parent.verticalCenter }
            Repeater {
                model: card.levelColors
                delegate: Rectangle {
                    required property var modelData
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    width: 10
                    height: 10
                    radius: 2
                    color: modelData
                }
            }
            Text { textFormat: Text.PlainText; text: qsTr("vocabulary.calendar.more"); font.pixelSize: 11; color: Theme.secondaryText; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
