pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/review": the due words one flashcard at a time; the server schedules every rating.
Rectangle {
    id: page
    objectName: "review-page"
    property NavRoute route: null
    property var argument: null
    property int navId: 2
    property string pageName
    color: Theme.tokens.pageBackground
    // Space, Enter and the digits belong to the review here, not to the player.
    readonly property bool ownsPlayerKeys: true
    focus: true

    readonly property ReviewController controller: ReviewScreens.createReview(page.argument, page.navId, page)
    Component.onCompleted: page.forceActiveFocus()
    Component.onDestruction: ReviewScreens.reviewClosed(page.controller)

    // Space or Enter turns the card; 1, 2 and 3 rate it (forgot, fuzzy, known).
    Keys.onPressed: (event) => {
        event.accepted = page.state_ === "cards" && page.controller.handleKey(event.key, event.modifiers)
    }

    function close() {
        const nav = LayoutRules.navigatorOf(page) || App.navigator
        if (nav)
            nav.pop()
    }

    Connections {
        target: page.controller
        function onSubmitFailed() { Notices.show(page, qsTr("vocabulary.review.submitFailed")) }
        function onLookupFailed() { Notices.show(page, qsTr("dict.error.generic")) }
    }

    // A soft accent wash at the top.
    Rectangle {
        width: parent.width
        height: 220
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.tokens.accentSoft }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    readonly property string state_: {
        const c = page.controller
        if (c.loading) return "loading"
        if (c.errorText !== "" && c.total === 0) return "error"
        if (c.total === 0) return "empty"
        if (c.finished) return "done"
        return "cards"
    }

    AppLoadingState { anchors.fill: parent; visible: page.state_ === "loading" }
    AppErrorState {
        anchors.fill: parent
        visible: page.state_ === "error"
        message: page.controller.errorText
        onRetry: page.controller.load()
    }

    // Always shown: its close button is the way out while loading and after an error too.
    AdaptiveContentWidth {
        anchors.fill: parent

        Item {
            id: top
            width: parent.width
            height: 56
            CircleNavButton {
                objectName: "review-close"
                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                icon: "\u2715"
                tooltip: qsTr("common.close")
                onPressed: page.close()
            }
            Rectangle {
                objectName: "review-progress"
                visible: page.state_ === "cards" || page.state_ === "done"
                anchors { left: parent.left; leftMargin: 68; right: label.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                height: 6
                radius: 3
                color: Theme.tokens.separator
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, page.controller.progress))
                    height: parent.height
                    radius: 3
                    color: Theme.tokens.accent
                    Behavior on width { NumberAnimation { duration: 200 } }
                }
            }
            Text {
                id: label
                textFormat: Text.PlainText
                objectName: "review-progress-label"
                visible: page.state_ === "cards" || page.state_ === "done"
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                text: page.controller.progressLabel
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.tokens.textSecondary
            }
        }

        // The card flow.
        Item {
            anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: rateBar.top; margins: 20 }
            visible: page.state_ === "cards"
            // One card per id: a new card gets a fresh turn state and starts on its front.
            Repeater {
                model: page.controller.cardId !== "" ? [page.controller.cardId] : []
                delegate: ReviewFlipCard {
                    required property string modelData
                    objectName: "review-card-" + modelData
                    anchors.centerIn: parent
                    width: Math.min(parent.width, 520)
                    height: Math.max(300, Math.min(parent.height, 420))
                    controller: page.controller
                }
            }
        }

        Row {
            id: rateBar
            objectName: "review-rate-bar"
            visible: page.state_ === "cards"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
            height: 58
            spacing: 12
            Repeater {
                model: [{ key: "forgot", rating: 0, icon: "\u21ba", fg: Theme.tokens.danger, bg: Theme.tokens.dangerSoft },
                        { key: "fuzzy", rating: 1, icon: "?", fg: Theme.tokens.warning, bg: Theme.tokens.warningSoft },
                        { key: "known", rating: 2, icon: "\u2713", fg: Theme.tokens.success, bg: Theme.tokens.successSoft }]
                delegate: Rectangle {
                    id: rate
                    required property var modelData
                    objectName: "review-rate-" + modelData.key
                    width: (rateBar.width - 24) / 3
                    height: 58
                    radius: 16
                    color: modelData.bg
                    opacity: page.controller.submitting ? 0.5 : 1
                    activeFocusOnTab: true
                    border.width: activeFocus ? 2 : 0
                    border.color: modelData.fg
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("vocabulary.review.rate." + rate.modelData.key)
                    Keys.onPressed: (event) => {
                        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                            return
                        if (!page.controller.submitting)
                            page.controller.rate(rate.modelData.rating)
                        event.accepted = true
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 2
                        Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: rate.modelData.icon; color: rate.modelData.fg; font.pixelSize: 18; font.weight: Font.Bold }
                        Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("vocabulary.review.rate." + rate.modelData.key); color: rate.modelData.fg; font.pixelSize: 14; font.weight: Font.DemiBold }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !page.controller.submitting
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.controller.rate(rate.modelData.rating)
                    }
                }
            }
        }

        // Nothing due.
        Column {
            objectName: "review-empty"
            visible: page.state_ === "empty"
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 10
            Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: "\u2713"; font.pixelSize: 44; color: Theme.tokens.accent }
            Text { textFormat: Text.PlainText; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: qsTr("vocabulary.due.empty"); font.pixelSize: 20; font.weight: Font.Bold; color: Theme.tokens.textPrimary }
            Text { textFormat: Text.PlainText; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: qsTr("vocabulary.due.emptyHint"); font.pixelSize: 14; color: Theme.tokens.textSecondary }
        }

        // The settlement.
        Column {
            objectName: "review-settlement"
            visible: page.state_ === "done"
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 420)
            spacing: 12
            Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: "\u2713"; font.pixelSize: 48; font.weight: Font.Bold; color: Theme.tokens.accent }
            Text { textFormat: Text.PlainText; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: qsTr("vocabulary.review.done"); font.pixelSize: 22; font.weight: Font.ExtraBold; color: Theme.tokens.textPrimary }
            Text {
                textFormat: Text.PlainText
                objectName: "review-done-count"
                width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                text: qsTr("vocabulary.review.doneCount").replace("@count", page.controller.reviewedCount)
                font.pixelSize: 14; color: Theme.tokens.textSecondary
            }
            Row {
                objectName: "review-tally"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 32
                Repeater {
                    model: [{ key: "known", n: page.controller.knownCount, fg: Theme.tokens.success },
                            { key: "fuzzy", n: page.controller.fuzzyCount, fg: Theme.tokens.warning },
                            { key: "forgot", n: page.controller.forgotCount, fg: Theme.tokens.danger }]
                    delegate: Column {
                        id: tally
                        required property var modelData
                        objectName: "review-tally-" + modelData.key
                        spacing: 2
                        Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: tally.modelData.n; font.pixelSize: 28; font.weight: Font.ExtraBold; color: tally.modelData.fg }
                        Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("vocabulary.review.rate." + tally.modelData.key); font.pixelSize: 13; color: Theme.tokens.textSecondary }
                    }
                }
            }
            Item { width: 1; height: 8 }
            ReviewButton {
                objectName: "review-done"
                width: parent.width
                text: qsTr("common.done")
                onClicked: page.close()
            }
        }
    }
}
