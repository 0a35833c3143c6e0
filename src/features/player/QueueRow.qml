import QtQuick
import QtQuick.Controls
import Merlowave

// One row of the queue sheet: cover, title (two lines), subtitle and progress line, the round
// play button, then the badge or a trailing icon. A tap elsewhere on the row is `tapped`.
Item {
    id: row
    property string title
    property string subtitle
    property string coverUrl
    property real storedProgress: -1
    property bool live: false
    property real liveProgress: 0
    property string badge
    property bool badgeMuted: false
    property bool dimmed: false
    property string trailingIcon
    property bool showsPause: false
    property string playKey
    property bool tapEnabled: true
    signal tapped()
    signal playPressed()

    readonly property color badgeColor: badgeMuted ? Theme.tokens.textSecondary : Theme.tokens.accent
    readonly property bool storedLine: storedProgress > 0 && storedProgress < 1

    implicitHeight: 64

    MouseArea {
        anchors.fill: parent
        enabled: row.tapEnabled
        onClicked: row.tapped()
    }
    ShowCover {
        id: cover
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        coverUrl: row.coverUrl
        size: 44
        radius: 10
        decodeAtDisplaySize: true
    }
    Column {
        anchors { left: cover.right; leftMargin: 12; right: play.left; rightMargin: 10
                  verticalCenter: parent.verticalCenter }
        spacing: 2
        Label {
            textFormat: Text.PlainText
            width: parent.width
            text: row.title
            font.weight: Font.Bold
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: row.dimmed ? Theme.alpha(Theme.tokens.textSecondary, 0.7) : Theme.tokens.textPrimary
        }
        Label {
            textFormat: Text.PlainText
            visible: row.subtitle.length > 0
            width: parent.width
            text: row.subtitle
            font.pixelSize: 12
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Theme.tokens.textSecondary
        }
        Item {
            visible: row.live || row.storedLine
            width: parent.width
            height: 7
            Rectangle {
                objectName: row.live ? "row-live-progress" : "row-progress"
                anchors.bottom: parent.bottom
                width: parent.width
                height: 3
                radius: 1.5
                color: Theme.alpha(Theme.tokens.accent, 0.15)
                Rectangle {
                    height: parent.height
                    radius: 1.5
                    width: parent.width * Math.max(0, Math.min(1, row.live ? row.liveProgress : row.storedProgress))
                    color: Theme.tokens.accent
                }
            }
        }
    }
    // The round play button.
    AbstractButton {
        id: play
        objectName: row.playKey
        anchors { right: trailing.left; rightMargin: trailing.width > 0 ? 10 : 0; verticalCenter: parent.verticalCenter }
        width: 32
        height: 32
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: row.showsPause ? qsTr("a11y.pause") : qsTr("a11y.play")
        onClicked: row.playPressed()
        background: Rectangle {
            radius: 16
            color: Theme.alpha(Theme.tokens.accent, play.pressed ? 0.22 : 0.12)
        }
        contentItem: Item {
            PlayerIcon {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: row.showsPause ? 0 : 1
                name: row.showsPause ? "pause" : "play"
                size: 14
                color: Theme.tokens.accent
            }
        }
    }
    Item {
        id: trailing
        anchors { right: parent.right; rightMargin: width > 0 ? 16 : 12; verticalCenter: parent.verticalCenter }
        width: row.badge.length > 0 ? badgePill.width : row.trailingIcon.length > 0 ? 24 : 0
        height: 24
        Rectangle {
            id: badgePill
            visible: row.badge.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 16
            height: badgeText.implicitHeight + 6
            radius: height / 2
            color: Theme.alpha(row.badgeColor, 0.12)
            Label {
                id: badgeText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: row.badge.length > 0 ? qsTr(row.badge) : ""
                font.pixelSize: 11
                font.weight: Font.Black
                color: row.badgeColor
            }
        }
        PlayerIcon {
            objectName: "row-trailing-" + row.trailingIcon
            visible: row.badge.length === 0 && row.trailingIcon.length > 0
            anchors.centerIn: parent
            name: row.trailingIcon
            size: 20
            color: Theme.tokens.textSecondary
        }
    }
}
