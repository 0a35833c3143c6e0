import QtQuick
import QtQuick.Controls
import Merlowave

// Due today: the server's due count with the review's start, or the all-caught-up note; the
// current streak as a chip.
Item {
    id: card
    objectName: "vocab-due-card"
    property int dueCount: 0
    property int streak: 0
    // The review page exists; without it the start button is hidden.
    property bool canStart: false
    signal start()
    implicitHeight: body.implicitHeight + 36

    // A soft accent shadow, 8 down.
    Rectangle {
        anchors.fill: frame
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        radius: 24
        color: Theme.tokens.accent
        opacity: 0.14
    }
    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 24
        clip: true
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.tokens.accentLight }
            GradientStop { position: 1; color: Theme.tokens.accent }
        }
        // Stacked cards, faint, partly outside the corner.
        Item {
            x: parent.width - 62
            y: parent.height - 54
            width: 76
            height: 76
            opacity: 0.18
            Rectangle { x: 10; y: 0; width: 52; height: 66; radius: 8; color: "white"; rotation: 12 }
            Rectangle { x: 0; y: 8; width: 52; height: 66; radius: 8; color: "white"; rotation: -6 }
        }
        Column {
            id: body
            x: 20
            y: 18
            width: parent.width - 40
            spacing: 6
            // The header: the main part and the streak chip.
            Item {
                width: parent.width
                height: Math.max(mainPart.implicitHeight, chip.visible ? chip.height : 0)
                Row {
                    id: mainPart
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    width: parent.width - (chip.visible ? chip.width + 8 : 0)
                    spacing: 8
                    // A seal with a check.
                    Rectangle {
                        visible: card.dueCount < 1
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20; height: 20; radius: 10
                        color: "white"
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: "\u2713"
                            font.pixelSize: 13
                            font.weight: Font.Bold
                            color: Theme.tokens.accent
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: card.dueCount < 1 ? "vocab-due-empty" : "vocab-due-title"
                        width: parent.width - (card.dueCount < 1 ? 28 : 0)
                        text: card.dueCount < 1 ? qsTr("vocabulary.due.empty") : qsTr("vocabulary.due.title")
                        font.pixelSize: card.dueCount < 1 ? 18 : 13
                        font.weight: card.dueCount < 1 ? Font.ExtraBold : Font.DemiBold
                        color: "white"
                        // Narrow columns (the wide layout's list) wrap it rather than cut it.
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                Rectangle {
                    id: chip
                    objectName: "vocab-streak-chip"
                    visible: card.streak > 0
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: chipRow.implicitWidth + 20
                    height: chipRow.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.22)
                    border.color: Qt.rgba(1, 1, 1, 0.4)
                    border.width: 0.5
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 4
                        VocabFlame { size: 12; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "vocab-streak-chip-text"
                            text: qsTr("vocabulary.streak.chip").replace("@count", card.streak)
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: "white"
                        }
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "vocab-due-empty-hint"
                visible: card.dueCount < 1
                width: parent.width
                text: qsTr("vocabulary.due.emptyHint")
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.85)
                wrapMode: Text.Wrap
            }
            Item {
                visible: card.dueCount >= 1
                width: parent.width
                height: Math.max(countLabel.implicitHeight, startButton.visible ? startButton.height : 0)
                Text {
                    id: countLabel
                    textFormat: Text.PlainText
                    objectName: "vocab-due-count"
                    anchors { left: parent.left; right: startButton.visible ? startButton.left : parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: qsTr("vocabulary.due.count").replace("@count", card.dueCount)
                    font.pixelSize: 28
                    font.weight: Font.ExtraBold
                    font.letterSpacing: -0.5
                    color: "white"
                    elide: Text.ElideRight
                }
                AppButton {
                    id: startButton
                    objectName: "vocab-due-start"
                    visible: card.canStart
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    text: qsTr("vocabulary.due.cta")
                    leftPadding: 18
                    rightPadding: 18
                    topPadding: 9
                    bottomPadding: 9
                    // As tall as its words: the card keeps its height.
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    onClicked: card.start()
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: startButton.text
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: Theme.tokens.accent
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: "white"
                        opacity: startButton.pressed ? 0.85 : 1
                        FocusRing { shown: startButton.visualFocus; ringRadius: height / 2 }
                    }
                }
            }
        }
    }
}
