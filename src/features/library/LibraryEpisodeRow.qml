import QtQuick
import QtQuick.Controls
import Merlowave

// One row of the library's lists: cover, meta line (age, show name ›), title, info line with
// the transcript badge, and the play button. The whole row opens the episode; the show name
// opens the show.
Item {
    id: row
    property string rowKey
    property string showId
    property string guid
    property string title
    property string coverUrl
    property string localCoverUrl
    property string metaTime
    property string showTitle
    property string infoLine
    property bool transcriptBadge: false
    property bool playable: true
    property bool divider: true
    property var statuses: null
    signal opened()
    signal played()
    signal showTapped()
    signal firstShown()

    objectName: rowKey
    implicitHeight: Math.max(84, textColumn.implicitHeight + 28)
    width: parent ? parent.width : 0

    readonly property string statusName: {
        if (!row.transcriptBadge || !row.statuses)
            return ""
        void row.statuses.revision
        return row.statuses.statusNameOf(row.showId, row.guid)
    }

    Component.onCompleted: row.firstShown()

    HoverHighlight {
        anchors.fill: parent
        anchors.margins: 2
    }
    MouseArea {
        objectName: "library-row-open"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: if (row.playable) row.opened()
    }

    Item {
        id: coverBox
        x: 16
        width: 52
        height: 52
        anchors.verticalCenter: parent.verticalCenter
        ShowCover {
            visible: !localCover.visible
            coverUrl: row.coverUrl
            size: 52
            radius: 10
            decodeAtDisplaySize: true
        }
        Image {
            id: localCover
            anchors.fill: parent
            visible: row.localCoverUrl !== "" && status === Image.Ready
            source: row.localCoverUrl
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: 104
            sourceSize.height: 104
            asynchronous: true
        }
    }

    Column {
        id: textColumn
        anchors { left: coverBox.right; leftMargin: 12; right: playButton.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
        spacing: 3
        Row {
            objectName: "library-row-meta"
            visible: row.metaTime !== "" || row.showTitle !== ""
            width: parent.width
            spacing: 0
            Label {
                textFormat: Text.PlainText
                text: row.metaTime + (row.metaTime !== "" && row.showTitle !== "" ? " · " : "")
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Label {
                id: showName
                textFormat: Text.PlainText
                objectName: "library-row-show"
                visible: row.showTitle !== ""
                width: Math.min(implicitWidth, parent.width - x)
                text: row.showTitle + " ›"
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: showTap.containsMouse ? Theme.tokens.accent : Theme.secondaryText
                MouseArea {
                    id: showTap
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.showTapped()
                }
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "library-row-title"
            width: parent.width
            text: row.title
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
        Row {
            visible: row.infoLine !== "" || badge.visible
            spacing: 8
            Label {
                textFormat: Text.PlainText
                visible: row.infoLine !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: row.infoLine
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Rectangle {
                id: badge
                objectName: "library-row-badge"
                visible: row.statusName === "ready" || row.statusName === "processing" || row.statusName === "queued"
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 12
                height: 18
                radius: 9
                color: row.statusName === "ready" ? Theme.tokens.successSoft : Theme.tokens.badgeNoneBackground
                Label {
                    id: badgeText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: badge.visible ? qsTr("showDetail.badge." + row.statusName) : ""
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    color: row.statusName === "ready" ? Theme.tokens.success : Theme.tokens.badgeNoneForeground
                }
            }
        }
    }

    EpisodePlayButton {
        id: playButton
        objectName: "library-row-play"
        visible: row.playable
        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
        guid: row.guid
        onPlay: row.played()
    }

    Rectangle {
        visible: row.divider
        anchors { left: coverBox.right; leftMargin: 12; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Theme.outlineVariant
    }
}
