pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The review schedule: one pill per day from today, with the words due that day.
VocabDashboardCard {
    id: card
    objectName: "vocab-schedule"
    // [{day, weekday (1 Monday..7), count, today}]
    property var days: []
    title: qsTr("vocabulary.schedule.title")
    trailing: [
        Text {
            textFormat: Text.PlainText
            text: qsTr("vocabulary.schedule.subtitle")
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    ]

    Row {
        id: pills
        width: parent.width
        spacing: 6
        readonly property real pillWidth: card.days.length > 0 ? (width - spacing * (card.days.length - 1)) / card.days.length : 0
        Repeater {
            model: card.days
            delegate: Rectangle {
                id: pill
                required property var modelData
                required property int index
                objectName: "vocab-schedule-day-" + pill.index
                readonly property bool today: pill.modelData.today
                readonly property color ink: today ? "white" : Theme.scheme.onSurface
                width: pills.pillWidth
                height: column.implicitHeight + 17
                radius: 12
                color: Qt.rgba(Theme.scheme.onSurface.r, Theme.scheme.onSurface.g, Theme.scheme.onSurface.b, 0.04)
                gradient: today ? todayGradient : null
                Gradient {
                    id: todayGradient
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.tokens.accentLight }
                    GradientStop { position: 1; color: Theme.tokens.accent }
                }
                Column {
                    id: column
                    x: 2
                    y: 8
                    width: parent.width - 4
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: pill.today ? qsTr("vocabulary.schedule.today")
                                         : (VocabularyScreens.narrowWeekdays[pill.modelData.weekday % 7] || "")
                        font.pixelSize: 11
                        color: pill.ink
                        opacity: 0.75
                        elide: Text.ElideRight
                        clip: true
                    }
                    Item { width: 1; height: 2 }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: pill.modelData.day
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                        color: pill.ink
                    }
                    Item { width: 1; height: 5 }
                    Rectangle {
                        objectName: "vocab-schedule-badge-" + pill.index
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, Math.max(22, badgeText.implicitWidth + 10))
                        height: badgeText.implicitHeight + 2
                        radius: height / 2
                        color: pill.today ? Qt.rgba(1, 1, 1, 0.25)
                             : pill.modelData.count >= 1 ? Theme.tokens.accentSoft : "transparent"
                        Text {
                            id: badgeText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: pill.modelData.count >= 1 ? pill.modelData.count : "\u2013"
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            color: pill.today ? "white"
                                 : pill.modelData.count >= 1 ? Theme.tokens.accentStrong : Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
