pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/vocab": one saved word with fresh senses, the sentence it came from (playable from its
// moment), the next review and removal. The page owns a controller for its own id.
Rectangle {
    id: page
    objectName: "vocab-detail-page"
    property NavRoute route: null
    property var argument: null
    property int navId: 2
    property string pageName
    property string vocabId
    color: Theme.tokens.pageBackground

    // The id comes with the route (root and tab routes both carry it as their arguments).
    readonly property string routeId: page.route && typeof page.route.arguments === "string" ? page.route.arguments : ""
    readonly property VocabDetailController controller: ReviewScreens.createVocabDetail(
        page.vocabId !== "" ? page.vocabId : page.routeId !== "" ? page.routeId : page.argument, page.navId, page)
    Component.onDestruction: ReviewScreens.detailClosed(page.controller)

    function close() {
        const nav = LayoutRules.navigatorOf(page) || App.navigator
        if (nav)
            nav.pop()
    }
    function confirmRemove() {
        Dialogs.showConfirmDialog(page, qsTr("common.delete"), qsTr("vocabulary.detail.removeConfirm"),
                                  { title: qsTr("vocabulary.detail.remove"), destructive: true },
                                  function(ok) { if (ok === true) page.controller.remove() })
    }
    Connections {
        target: page.controller
        function onRemoved(ok) {
            if (ok)
                page.close()
            else
                Notices.show(page, qsTr("vocabulary.detail.removeFailed"))
        }
    }

    PageBackBar {
        id: backBar
        title: qsTr("vocabulary.detail.title")
        showTitle: true
    }

    AppLoadingState {
        anchors { left: parent.left; right: parent.right; top: backBar.bottom; bottom: parent.bottom }
        visible: page.controller.loading
    }
    AppErrorState {
        anchors { left: parent.left; right: parent.right; top: backBar.bottom; bottom: parent.bottom }
        visible: !page.controller.loading && !page.controller.hasItem
        message: page.controller.errorText !== "" ? page.controller.errorText : qsTr("vocabulary.detail.loadError")
        onRetry: page.controller.load()
    }

    AdaptiveContentWidth {
        anchors { left: parent.left; right: parent.right; top: backBar.bottom; bottom: parent.bottom }
        visible: !page.controller.loading && page.controller.hasItem
        Flickable {
            anchors.fill: parent
            contentHeight: body.implicitHeight + 92
            clip: true
            Column {
                id: body
                x: 20
                width: parent.width - 40
                spacing: 14
                // The word.
                Rectangle {
                    objectName: "vocab-detail-word-card"
                    width: parent.width
                    height: wordCol.implicitHeight + 40
                    radius: 20
                    color: Theme.tokens.surface
                    border.color: Theme.tokens.separator
                    Rectangle {
                        objectName: "vocab-detail-status"
                        anchors { right: parent.right; top: parent.top; margins: 12 }
                        readonly property int group: page.controller.group
                        width: status.implicitWidth + 16; height: 22; radius: 11
                        color: group === 2 ? Theme.tokens.successSoft : group === 1 ? Theme.tokens.warningSoft : Theme.tokens.accentSoft
                        Text {
                            id: status
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: parent.group === 2 ? qsTr("vocabulary.group.mastered") : parent.group === 1 ? qsTr("vocabulary.group.learning") : qsTr("vocabulary.group.new")
                            font.pixelSize: 12; font.weight: Font.DemiBold
                            color: parent.group === 2 ? Theme.tokens.success : parent.group === 1 ? Theme.tokens.warning : Theme.tokens.accent
                        }
                    }
                    Column {
                        id: wordCol
                        y: 20
                        width: parent.width
                        spacing: 6
                        Text { textFormat: Text.PlainText; objectName: "vocab-detail-word"; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: page.controller.word; font.pixelSize: 34; font.weight: Font.ExtraBold; color: Theme.tokens.textPrimary }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 6
                            Text { textFormat: Text.PlainText; visible: text !== ""; anchors.verticalCenter: parent.verticalCenter; text: page.controller.phoneticLabel; font.pixelSize: 15; color: Theme.tokens.textSecondary }
                            ReviewSpeakButton {
                                objectName: "vocab-detail-speak"
                                anchors.verticalCenter: parent.verticalCenter
                                label: qsTr("vocabulary.review.speak")
                                onTapped: page.controller.speak()
                            }
                        }
                    }
                }
                // The senses, or the stored definition.
                Rectangle {
                    objectName: "vocab-detail-definition"
                    width: parent.width
                    height: defCol.implicitHeight + 32
                    radius: 20
                    color: Theme.tokens.surface
                    Column {
                        id: defCol
                        x: 16; y: 16
                        width: parent.width - 32
                        spacing: 10
                        Repeater {
                            model: page.controller.senses
                            delegate: Column {
                                id: sense
                                required property var modelData
                                width: defCol.width
                                spacing: 2
                                Text { width: parent.width; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: (sense.modelData.pos !== "" ? sense.modelData.pos + "  " : "") + sense.modelData.definition; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.tokens.textPrimary }
                                Text { textFormat: Text.PlainText; visible: sense.modelData.example !== ""; width: parent.width; wrapMode: Text.Wrap; text: sense.modelData.example; font.italic: true; font.pixelSize: 13; color: Theme.tokens.textSecondary }
                                Text { textFormat: Text.PlainText; visible: sense.modelData.exampleTranslation !== ""; width: parent.width; wrapMode: Text.Wrap; text: sense.modelData.exampleTranslation; font.pixelSize: 13; color: Theme.tokens.textSecondary }
                            }
                        }
                        BusyIndicator { visible: page.controller.senses.length === 0 && page.controller.dictLoading; width: 24; height: 24; running: visible }
                        Text {
                            textFormat: Text.PlainText
                            visible: page.controller.senses.length === 0 && !page.controller.dictLoading
                            width: parent.width; wrapMode: Text.Wrap
                            text: page.controller.storedDefinition !== "" ? page.controller.storedDefinition : qsTr("dict.noDefinition")
                            font.pixelSize: 15; font.weight: page.controller.storedDefinition !== "" ? Font.DemiBold : Font.Normal
                            color: page.controller.storedDefinition !== "" ? Theme.tokens.textPrimary : Theme.tokens.textTertiary
                        }
                        ReviewButton {
                            objectName: "vocab-detail-retry-lookup"
                            visible: page.controller.senses.length === 0 && !page.controller.dictLoading && page.controller.lookupFailed
                            kind: "link"
                            leftPadding: 0
                            text: "\u21bb " + (page.controller.notFound ? qsTr("dict.switchOnline") : qsTr("common.retry"))
                            onClicked: page.controller.notFound ? page.controller.lookupWithLlm() : page.controller.retryLookup()
                        }
                    }
                }
                Text { textFormat: Text.PlainText; text: qsTr("vocabulary.detail.appearsIn"); font.pixelSize: 15; font.weight: Font.Bold; color: Theme.tokens.textPrimary }
                // The sentence and its source.
                Rectangle {
                    objectName: "vocab-detail-context"
                    width: parent.width
                    height: ctxCol.implicitHeight + 32
                    radius: 20
                    color: Theme.tokens.surface
                    Column {
                        id: ctxCol
                        x: 16; y: 16
                        width: parent.width - 32
                        spacing: 10
                        Text {
                            width: parent.width; wrapMode: Text.Wrap
                            textFormat: page.controller.contextSentence !== "" ? Text.StyledText : Text.PlainText // rich: highlightHtml escapes the sentence
                            text: page.controller.contextSentence !== ""
                                  ? ReviewScreens.highlightHtml(page.controller.contextSentence, page.controller.word, Theme.tokens.accent)
                                  : qsTr("vocabulary.detail.noContext")
                            font.pixelSize: 15
                            color: page.controller.contextSentence !== "" ? Theme.tokens.textPrimary : Theme.tokens.textTertiary
                        }
                        Row {
                            visible: page.controller.contextSentence !== ""
                            width: parent.width
                            spacing: 8
                            ShowCover { visible: page.controller.coverUrl !== ""; size: 22; coverUrl: page.controller.coverUrl; radius: 6 }
                            Rectangle { visible: page.controller.coverUrl === ""; width: 22; height: 22; radius: 6; color: Theme.tokens.accentSoft
                                Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "\u266a"; font.pixelSize: 12; color: Theme.tokens.accent } }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "vocab-detail-source-title"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 22 - 8 - (clock.visible ? clock.width + 8 : 0) - (play.visible ? play.width + 8 : 0)
                                elide: Text.ElideRight
                                text: page.controller.sourceTitle !== "" ? page.controller.sourceTitle : qsTr("vocabulary.detail.sourceEpisode")
                                font.pixelSize: 13; color: Theme.tokens.textSecondary
                            }
                            Rectangle {
                                id: clock
                                objectName: "vocab-detail-clock"
                                visible: page.controller.clockLabel !== ""
                                anchors.verticalCenter: parent.verticalCenter
                                width: clockText.implicitWidth + 14; height: 22; radius: 11
                                color: Theme.tokens.accentSoft
                                Text { id: clockText; textFormat: Text.PlainText; objectName: "vocab-detail-clock-text"; anchors.centerIn: parent; text: page.controller.clockLabel; font.pixelSize: 12; color: Theme.tokens.accent }
                            }
                            Rectangle {
                                id: play
                                objectName: "vocab-detail-play-source"
                                visible: page.controller.canPlaySource
                                anchors.verticalCenter: parent.verticalCenter
                                width: 32; height: 32; radius: 16
                                color: Theme.tokens.accent
                                opacity: playArea.pressed ? 0.75 : 1
                                Accessible.role: Accessible.Button
                                Accessible.name: qsTr("vocabulary.detail.sourceEpisode")
                                Text { textFormat: Text.PlainText; anchors.centerIn: parent; anchors.horizontalCenterOffset: 1; text: "\u25b6"; font.pixelSize: 13; color: "white" }
                                MouseArea {
                                    id: playArea
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: page.controller.playFromSource()
                                }
                            }
                        }
                    }
                }
                // Next review and added on.
                Rectangle {
                    objectName: "vocab-detail-review-info"
                    width: parent.width
                    height: 72
                    radius: 20
                    color: Theme.tokens.surface
                    Row {
                        anchors.fill: parent
                        Repeater {
                            model: [{ value: page.controller.hasItem ? page.controller.nextReviewLabel() : "", caption: qsTr("vocabulary.detail.nextReview") },
                                    { value: page.controller.createdLabel, caption: qsTr("vocabulary.detail.addedOn") }]
                            delegate: Column {
                                id: cell
                                required property var modelData
                                width: parent.width / 2
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: cell.modelData.value; font.pixelSize: 17; font.weight: Font.Bold; color: Theme.tokens.textPrimary }
                                Text { textFormat: Text.PlainText; anchors.horizontalCenter: parent.horizontalCenter; text: cell.modelData.caption; font.pixelSize: 12; color: Theme.tokens.textSecondary }
                            }
                        }
                    }
                    Rectangle { anchors.centerIn: parent; width: 1; height: 36; color: Theme.tokens.separator }
                }
                ReviewButton {
                    objectName: "vocab-detail-remove"
                    width: parent.width
                    height: 50
                    kind: "outlined"
                    iconName: "trash"
                    textColor: Theme.scheme.error
                    enabled: !page.controller.deleting
                    text: qsTr("vocabulary.detail.remove")
                    onClicked: page.confirmRemove()
                }
            }
        }
    }
}
