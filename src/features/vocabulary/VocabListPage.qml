pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// "/vocab-list": the saved words of one learning group; a row opens the word page, a swipe
// deletes it. Everything lives in the shared vocabulary controller.
Rectangle {
    id: page
    objectName: "vocab-list-page"
    property NavRoute route: null
    property var argument: null
    property int navId: 2
    property string pageName
    color: Theme.tokens.pageBackground

    readonly property VocabularyController controller: VocabularyScreens.controller()
    readonly property int group: controller ? controller.groupFilter : -1

    PageBackBar {
        id: backBar
        visible: !App.metrics.wide
        height: visible ? implicitHeight : 0
    }

    AdaptiveContentWidth {
        anchors { left: parent.left; right: parent.right; top: backBar.bottom; bottom: parent.bottom }
        Text {
            id: title
            textFormat: Text.PlainText
            objectName: "vocab-list-title"
            x: 20
            y: App.metrics.wide ? 16 : 4
            width: parent.width - 40
            text: qsTr("vocabulary.listEntry")
            font.pixelSize: 28
            font.weight: Font.ExtraBold
            color: Theme.tokens.textPrimary
            elide: Text.ElideRight
        }

        Column {
            objectName: "vocab-list-empty"
            visible: page.controller && page.controller.totalCount === 0
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12
            // An open book.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 44
                opacity: 0.5
                Rectangle { x: 0; y: 4; width: 26; height: 38; radius: 4; color: Theme.scheme.primary }
                Rectangle { x: 30; y: 4; width: 26; height: 38; radius: 4; color: Theme.scheme.primary }
                Rectangle { x: 26; y: 0; width: 4; height: 44; radius: 2; color: Theme.scheme.primary }
            }
            Text { textFormat: Text.PlainText; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: qsTr("vocabulary.placeholder"); font.pixelSize: 15; color: Theme.tokens.textSecondary }
        }

        AppSegmentedControl {
            id: tabs
            objectName: "vocab-filter-tabs"
            visible: page.controller && page.controller.totalCount > 0
            x: 20
            anchors.top: title.bottom
            anchors.topMargin: 12
            availableWidth: parent.width - 40
            segments: page.controller ? [
                { value: -1, label: qsTr("vocabulary.filter.all") + " " + page.controller.totalCount, key: "vocab-filter-all" },
                { value: 0, label: qsTr("vocabulary.group.new") + " " + page.controller.newCount, key: "vocab-filter-newWord" },
                { value: 1, label: qsTr("vocabulary.group.learning") + " " + page.controller.learningCount, key: "vocab-filter-learning" },
                { value: 2, label: qsTr("vocabulary.group.mastered") + " " + page.controller.masteredCount, key: "vocab-filter-mastered" }] : []
            value: page.group
            onChanged: function(value) { page.controller.groupFilter = value }
        }

        Rectangle {
            objectName: "vocab-filter-empty"
            visible: page.controller && page.controller.totalCount > 0 && words.count === 0
            anchors { left: parent.left; right: parent.right; top: tabs.bottom; margins: 20; topMargin: 14 }
            height: emptyText.implicitHeight + 36
            radius: 20
            color: Theme.tokens.surface
            Text {
                id: emptyText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: page.group === 0 ? qsTr("vocabulary.filter.emptyNew") : page.group === 1 ? qsTr("vocabulary.filter.emptyLearning")
                    : page.group === 2 ? qsTr("vocabulary.filter.emptyMastered") : qsTr("vocabulary.group.empty")
                font.pixelSize: 13
                color: Theme.tokens.textSecondary
            }
        }

        ListView {
            id: list
            objectName: "vocab-list"
            visible: page.controller && page.controller.totalCount > 0 && words.count > 0
            anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom; leftMargin: 20; rightMargin: 20; topMargin: 14 }
            bottomMargin: App.metrics.shellContentBottomInset()
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            model: VocabWordsModel { id: words; controller: page.controller; group: page.group; accent: Theme.tokens.accent }
            onMovementStarted: {
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row)
                        row.swipe.close()
                }
            }
            onContentYChanged: if (contentY < -64 && dragging && !page.controller.isLoading) page.controller.load()
            delegate: SwipeDelegate {
                id: row
                required property string vocabId
                required property string word
                required property string phonetic
                required property string summaryStyled
                required property string showTitle
                required property string episodeTitle
                required property string showCoverUrl
                required property int index
                objectName: "vocab-" + vocabId
                width: ListView.view.width
                padding: 12
                leftPadding: 16
                readonly property bool firstRow: index === 0
                readonly property bool lastRow: index === list.count - 1
                // The rows make one card with corners of 20: the first rounds its top, the last
                // its bottom (a square patch covers the corners in between).
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        radius: row.firstRow || row.lastRow ? 20 : 0
                        color: Theme.tokens.surface
                    }
                    Rectangle {
                        visible: row.firstRow !== row.lastRow
                        anchors { left: parent.left; right: parent.right }
                        y: row.firstRow ? parent.height / 2 : 0
                        height: parent.height / 2
                        color: Theme.tokens.surface
                    }
                    Rectangle { visible: !row.lastRow; anchors { left: parent.left; leftMargin: 16; right: parent.right; bottom: parent.bottom }
                        height: 0.5; color: Theme.tokens.separator; opacity: 0.3 }
                }
                contentItem: Row {
                    spacing: 8
                    Column {
                        width: row.availableWidth - 22
                        spacing: 2
                        Row {
                            width: parent.width
                            spacing: 8
                            Text { id: wordText; textFormat: Text.PlainText; text: row.word; font.pixelSize: 17; font.weight: Font.Bold; color: Theme.tokens.textPrimary; elide: Text.ElideRight; width: Math.min(implicitWidth, parent.width * 0.6) }
                            Text { textFormat: Text.PlainText; visible: row.phonetic !== ""; anchors.baseline: wordText.baseline; text: "/" + row.phonetic + "/"; font.pixelSize: 12; color: Theme.tokens.textSecondary; elide: Text.ElideRight; width: Math.min(implicitWidth, parent.width - wordText.width - 8) }
                        }
                        Text {
                            objectName: "vocab-summary"
                            textFormat: Text.StyledText // rich: VocabWordsModel::summaryStyled escapes the senses
                            visible: text !== ""
                            width: parent.width
                            text: row.summaryStyled
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: Theme.tokens.textSecondary
                        }
                        // The source: the show's cover (or a microphone tile), then the titles.
                        Item {
                            objectName: "vocab-source"
                            visible: row.showTitle !== "" || row.episodeTitle !== ""
                            width: parent.width
                            height: visible ? 22 : 0
                            ShowCover {
                                id: sourceCover
                                objectName: "vocab-source-cover"
                                visible: row.showCoverUrl !== ""
                                y: 4
                                coverUrl: row.showCoverUrl
                                size: 18
                                radius: 4
                                decodeAtDisplaySize: true
                            }
                            Rectangle {
                                objectName: "vocab-source-mic"
                                visible: row.showCoverUrl === ""
                                y: 4
                                width: 18
                                height: 18
                                radius: 4
                                color: Theme.tokens.accentSoft
                                PlayerIcon { anchors.centerIn: parent; name: "mic"; size: 10; color: Theme.tokens.accent }
                            }
                            Row {
                                x: 24
                                y: 4
                                width: parent.width - 24
                                height: 18
                                readonly property bool both: row.showTitle !== "" && row.episodeTitle !== ""
                                Text {
                                    id: showText
                                    textFormat: Text.PlainText
                                    visible: row.showTitle !== ""
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, parent.both ? parent.width * 0.4 : parent.width)
                                    elide: Text.ElideRight
                                    text: row.showTitle
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.tokens.textSecondary
                                }
                                Text {
                                    id: dotText
                                    textFormat: Text.PlainText
                                    visible: parent.both
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: " \u00b7 "
                                    font.pixelSize: 12
                                    color: Theme.tokens.textSecondary
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    visible: row.episodeTitle !== ""
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - (showText.visible ? showText.width : 0) - (dotText.visible ? dotText.width : 0)
                                    elide: Text.ElideRight
                                    text: row.episodeTitle
                                    font.pixelSize: 12
                                    color: Theme.tokens.textSecondary
                                }
                            }
                        }
                    }
                    Text { textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter; text: "\u203a"; font.pixelSize: 14; color: Theme.tokens.textSecondary }
                }
                swipe.right: Rectangle {
                    objectName: "vocab-delete-" + row.vocabId
                    width: row.width * 0.26
                    height: row.height
                    anchors.right: parent.right
                    color: Theme.tokens.danger
                    Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: qsTr("vocabulary.deleteAction"); color: "white"; font.pixelSize: 13; font.weight: Font.DemiBold }
                    // The delegate takes the press, so the revealed action hears of it this way.
                    SwipeDelegate.onClicked: {
                        row.swipe.close()
                        page.controller.deleteById(row.vocabId)
                    }
                }
                onClicked: ReviewScreens.openDetail(row.vocabId)
            }
        }
    }
}
