import QtQuick
import QtQuick.Controls
import Merlowave

// The flashcard: turns about its vertical axis in 400 ms; the front shows the word, the back
// the definition and the sentence. Desktop windows have no hinge, so only taps turn it.
Item {
    id: card
    property ReviewController controller: null
    readonly property bool flipped: controller ? controller.flipped : false
    property real turn: flipped ? 1 : 0
    Behavior on turn { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }

    // About the centre: a turn about the vertical axis seen through a perspective of 1/1000
    // (w = 1 - 0.001 x sin a, the depth flattened so the card stays on its plane).
    transform: Matrix4x4 {
        readonly property real a: card.turn * Math.PI
        readonly property real cx: card.width / 2
        readonly property real cy: card.height / 2
        readonly property real c: Math.cos(a)
        readonly property real k: -0.001 * Math.sin(a)
        matrix: Qt.matrix4x4(c + k * cx, 0, 0, cx - c * cx - k * cx * cx,
                             k * cy, 1, 0, -k * cy * cx,
                             0, 0, 1, 0,
                             k, 0, 0, 1 - k * cx)
    }

    // Reached by Tab; Space or Enter turns it (the page's keys do the same from anywhere).
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("vocabulary.review.tapToReveal")
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            card.controller.flip()
            event.accepted = true
        }
    }

    MouseArea {
        objectName: "review-card-tap"
        anchors.fill: parent
        onClicked: card.controller.flip()
    }

    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Theme.tokens.surface
        border.color: card.activeFocus ? Theme.tokens.accent : Theme.tokens.separator
        border.width: card.activeFocus ? 2 : 1
        // The back is drawn mirrored so it reads correctly once turned.
        transform: Rotation {
            origin.x: card.width / 2
            axis { x: 0; y: 1; z: 0 }
            angle: card.turn > 0.5 ? 180 : 0
        }

        Column {
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 24 }
            spacing: 12
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: tag.implicitWidth + 20; height: 24; radius: 12
                color: Theme.tokens.accentSoft
                Text { id: tag; textFormat: Text.PlainText; anchors.centerIn: parent; text: card.turn > 0.5 ? qsTr("vocabulary.review.answer") : qsTr("vocabulary.review.prompt"); font.pixelSize: 12; font.weight: Font.Bold; color: Theme.tokens.accent }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "review-card-word"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.controller ? card.controller.cardWord : ""
                font.pixelSize: 36
                font.weight: Font.ExtraBold
                color: Theme.tokens.textPrimary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    visible: text !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.controller ? card.controller.cardPhonetic : ""
                    font.pixelSize: 15
                    color: Theme.tokens.textSecondary
                }
                ReviewSpeakButton {
                    objectName: "review-card-speak"
                    anchors.verticalCenter: parent.verticalCenter
                    label: qsTr("vocabulary.review.speak")
                    onTapped: card.controller.speak()
                }
            }
            // Front: the hint.
            Text {
                textFormat: Text.PlainText
                objectName: "review-flip-hint"
                visible: card.turn <= 0.5
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "\u21bb " + qsTr("vocabulary.review.tapToReveal")
                font.pixelSize: 13
                color: Theme.tokens.textTertiary
            }
            // Back: the lexicon's picture, the definition, the AI fill-in, the sentence.
            Rectangle {
                id: pictureBox
                objectName: "review-card-picture"
                readonly property string url: card.controller ? card.controller.cardImageUrl : ""
                visible: card.turn > 0.5 && url !== "" && picture.status !== Image.Error
                // Once loaded the box takes the picture's own shape (at most 168 high), so its
                // rounded corners are the picture's.
                readonly property bool ready: picture.status === Image.Ready && picture.implicitWidth > 0
                    && picture.implicitHeight > 0
                readonly property real aspect: ready ? picture.implicitWidth / picture.implicitHeight : 280 / 168
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 168 * aspect)
                height: Math.min(168, width / aspect)
                radius: 14
                // Tinted while the picture loads.
                color: ready ? "transparent" : Theme.tokens.accentSoft
                clip: true
                Image {
                    id: picture
                    anchors.fill: parent
                    source: pictureBox.url
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.height: 336
                }
                // The corners: the card's surface drawn round the box's inner edge (clip cuts
                // square).
                Rectangle {
                    readonly property real band: 8
                    anchors { fill: parent; margins: -band }
                    radius: pictureBox.radius + band
                    color: "transparent"
                    border.width: band
                    border.color: Theme.tokens.surface
                    visible: pictureBox.ready
                }
            }
            Rectangle { visible: card.turn > 0.5; width: parent.width; height: 1; color: Theme.tokens.separator }
            Text {
                textFormat: Text.PlainText
                objectName: "review-card-definition"
                visible: card.turn > 0.5
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.controller && card.controller.cardDefinition !== "" ? card.controller.cardDefinition : qsTr("dict.noDefinition")
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: card.controller && card.controller.cardDefinition !== "" ? Theme.tokens.textPrimary : Theme.tokens.textTertiary
            }
            ReviewButton {
                objectName: "review-lookup-llm"
                visible: card.turn > 0.5 && card.controller && card.controller.cardDefinition === ""
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "link"
                enabled: card.controller && !card.controller.lookingUp
                text: qsTr("dict.switchOnline")
                onClicked: card.controller.lookupWithLlm()
            }
            Rectangle {
                visible: card.turn > 0.5 && card.controller && card.controller.cardSentence !== ""
                width: parent.width
                height: sentence.implicitHeight + 20
                radius: 12
                color: Theme.tokens.accentSoft
                Column {
                    id: sentence
                    x: 12; y: 10
                    width: parent.width - 24
                    spacing: 4
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.StyledText // rich: highlightHtml escapes the sentence
                        text: card.controller ? ReviewScreens.highlightHtml(card.controller.cardSentence, card.controller.cardWord, Theme.tokens.accent) : ""
                        font.pixelSize: 14
                        color: Theme.tokens.textPrimary
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: card.controller && card.controller.cardClock !== ""
                        text: qsTr("vocabulary.detail.sourceEpisode") + " · " + (card.controller ? card.controller.cardClock : "")
                        font.pixelSize: 12
                        color: Theme.tokens.textSecondary
                    }
                }
            }
        }
    }
}
