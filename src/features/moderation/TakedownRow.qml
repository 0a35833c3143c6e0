pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// One takedown: cover, title (the guid when it has none), the kind · show · when line, the
// reason, a chevron. Swiping from the end reveals Restore over 26 % of the width.
Item {
    id: row
    property var entry: ({})
    property bool divider: true
    objectName: entry.key || "takedown-row"
    signal opened()
    signal restoreRequested()
    function closeSwipe() { swipe.close() }

    implicitHeight: Math.max(76, texts.implicitHeight + 28) + (divider ? 1 : 0)
    clip: true

    readonly property string metaLine: {
        const parts = [qsTr(row.entry.kindKey || "takedown.manage.kindShow")]
        if (row.entry.showTitle && row.entry.showTitle.length > 0)
            parts.push(row.entry.showTitle)
        if (row.entry.createdAt !== undefined)
            parts.push(LinkScreens.relativeTime(row.entry.createdAt))
        return parts.join(" \u00B7 ")
    }

    RowSwipe {
        id: swipe
        width: row.width
        actionsShare: 0.26
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: swipe.swiping
        onPressed: mouse => swipe.press(mouse.x, mouse.y)
        onPositionChanged: mouse => swipe.move(mouse.x, mouse.y)
        onReleased: swipe.release()
        onCanceled: swipe.cancel()
        onClicked: {
            if (swipe.tapAllowed())
                row.opened()
        }
    }

    Repeater {
        model: swipe.offset < 0 ? 1 : 0
        delegate: AbstractButton {
            id: restore
            objectName: "takedown-restore-" + (row.entry.key || "")
            x: content.x + content.width
            width: swipe.extent
            height: content.height
            onClicked: {
                swipe.close()
                row.restoreRequested()
            }
            background: Rectangle { color: Theme.scheme.error; opacity: restore.pressed ? 0.85 : 1 }
            contentItem: Column {
                spacing: 4
                topPadding: (restore.height - implicitHeight) / 2
                PlayerIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "arrowBack"
                    size: 20
                    color: "white"
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: restore.width - 8
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: qsTr("takedown.restore")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }

    Item {
        id: content
        x: swipe.offset
        width: row.width
        height: row.height - (row.divider ? 1 : 0)
        Behavior on x {
            enabled: !swipe.swiping
            NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
        }
        Rectangle { anchors.fill: parent; color: Theme.tokens.pageBackground }
        ShowCover {
            id: cover
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            coverUrl: row.entry.coverUrl || ""
            size: 48
            radius: 13
            decodeAtDisplaySize: true
        }
        Column {
            id: texts
            anchors {
                left: cover.right; leftMargin: 12
                right: chevron.left; rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            spacing: 3
            Label {
                textFormat: Text.PlainText
                width: parent.width
                text: row.entry.title || ""
                font.pixelSize: 15
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.scheme.onSurface
            }
            Label {
                textFormat: Text.PlainText
                width: parent.width
                text: row.metaLine
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.secondaryText
            }
            Label {
                textFormat: Text.PlainText
                visible: (row.entry.reason || "").length > 0
                width: parent.width
                text: row.entry.reason || ""
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.secondaryText
            }
        }
        PlayerIcon {
            id: chevron
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            name: "chevronRight"
            size: 18
            color: Theme.secondaryText
        }
    }
    Rectangle {
        visible: row.divider
        anchors { bottom: parent.bottom; right: parent.right }
        x: 76
        width: parent.width - 76
        height: 1
        color: Theme.alpha(Theme.tokens.separator, 0.3)
    }
}
