pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/settings/takedowns": everything taken down, newest as the backend orders it. A tap opens
// the show or episode; swiping a row from its end reveals Restore (no question asked here).
// Pulling down loads again in every state.
Rectangle {
    id: page
    objectName: "takedown-management-page"
    property var route
    readonly property TakedownManagementController controller: LinkScreens.createTakedownManagement(page)
    readonly property real pullThreshold: 64
    color: Theme.tokens.pageBackground

    Item {
        id: bar
        objectName: "takedown-bar"
        width: Math.min(parent.width, 700)
        height: 52
        anchors.horizontalCenter: parent.horizontalCenter
        AppBarBackButton {
            objectName: "takedown-back"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        }
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: qsTr("takedown.manage.title")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
    }

    BusyIndicator {
        objectName: "takedown-loading"
        anchors.centerIn: parent
        visible: page.controller.body === "loading"
        running: visible
    }

    // The message and the list share one scrollable area, so pulling down works on both.
    ListView {
        id: list
        objectName: "takedown-list"
        visible: page.controller.body === "list"
        width: Math.min(parent.width, 700)
        anchors { top: bar.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        topMargin: 8
        bottomMargin: App.metrics.bottomInset
        model: page.controller.items
        onDragEnded: {
            if (contentY - originY < -page.pullThreshold - topMargin)
                page.controller.load()
        }
        onMovementStarted: page.closeSwipes()
        delegate: TakedownRow {
            id: takedownRow
            required property var modelData
            required property int index
            width: list.width
            entry: modelData
            divider: index < list.count - 1
            onOpened: page.controller.open(index)
            onRestoreRequested: page.controller.restore(index)
            Connections {
                target: page
                function onCloseSwipes() { takedownRow.closeSwipe() }
            }
        }
    }
    signal closeSwipes()

    // The empty list or the error, in a scrollable area of its own so that pulling works here too.
    Flickable {
        objectName: "takedown-message-area"
        visible: page.controller.body === "message"
        width: Math.min(parent.width, 700)
        anchors { top: bar.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        clip: true
        contentWidth: width
        contentHeight: height + 1
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        onDragEnded: {
            if (contentY < -page.pullThreshold)
                page.controller.load()
        }
        Label {
            textFormat: Text.PlainText
            objectName: "takedown-message"
            y: 80
            width: parent.width - 48
            x: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr(page.controller.messageKey)
            color: Theme.secondaryText
        }
    }

    // The pull indicator over the top of the list.
    BusyIndicator {
        objectName: "takedown-refreshing"
        anchors { top: bar.bottom; horizontalCenter: parent.horizontalCenter; topMargin: 4 }
        width: 28
        height: 28
        visible: page.controller.loading && page.controller.body !== "loading"
        running: visible
    }
}
