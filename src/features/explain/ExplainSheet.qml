pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The sheet of one explanation session: the line, the answer as it streams, follow-ups, the
// error with Retry, and Save as note. The controller holds every rule; this only draws it.
AdaptiveSheet {
    id: sheet
    objectName: "explain-sheet"
    property ExplainController controller: null
    backgroundColor: Theme.tokens.surface

    readonly property string subjectLabel: !controller ? ""
        : controller.targetKind === "word" ? controller.targetText
        : controller.targetKind === "selection" ? "\u201C" + controller.targetText + "\u201D"
        : qsTr("explain.wholeSentence")
    readonly property bool sendEnabled: !!controller && controller.canAsk
        && (input.text.trim().length > 0 || controller.suggestion.length > 0)

    function send() {
        if (!controller || !controller.canAsk)
            return
        controller.ask(input.text)
        input.text = ""
        input.focus = false
    }

    // In the next frame, once the list has laid the change out and before it is drawn: stay at
    // the end unless the reader scrolled up while an answer streams. A timer of 0 ran before the
    // layout and left the last piece of a paused answer below the edge; a check after the swap
    // drew every piece twice (first out of view, then at the end). Whether the reader is at the end is also
    // kept from their own last scroll, so that pieces arriving together (more than 80 px at once)
    // do not count as scrolling away.
    property bool followPending: false
    property bool followForChange: false
    property bool readerAtEnd: true
    // Where the last jump left the list: a row laid out again (its height was an estimate)
    // follows only while the reader has not moved from there.
    property real followedY: 0
    function followBottom(settling) {
        if (!settling)
            followForChange = true
        followPending = true
        if (list.Window.window)
            list.Window.window.update()
    }
    Connections {
        target: sheet.followPending ? list.Window.window : null
        function onAfterAnimating() {
            sheet.followPending = false
            const change = sheet.followForChange
            sheet.followForChange = false
            if (!sheet.opened)
                return
            // While the reader scrolls, only where they are counts.
            const keptAtEnd = sheet.readerAtEnd && !list.moving
            const follow = change
                ? keptAtEnd || list.endY - list.contentY < 80 || !sheet.controller || !sheet.controller.streaming
                : !list.moving && Math.abs(list.contentY - sheet.followedY) < 1
            if (follow) {
                list.positionViewAtEnd()
                sheet.followedY = list.contentY
            }
        }
    }
    Connections {
        target: sheet.controller
        function onChanged() { sheet.followBottom(false) }
    }

    Item {
        id: body
        width: parent ? parent.width : 560
        // 82 % of the window; a wide card stops at its own cap so the composer stays on it.
        implicitHeight: Math.max(240, sheet.wideCard ? Math.min(sheet.maxCard.height, sheet.win.height * 0.82)
                                                     : sheet.win.height * 0.82)
        height: implicitHeight

        Item {
            id: header
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 56
            Row {
                id: titleRow
                anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                spacing: 8
                PlayerIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "sparkles"
                    size: 18
                    color: Theme.tokens.accent
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("explain.title")
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                    color: Theme.tokens.textPrimary
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "explain-subject"
                anchors {
                    left: titleRow.right; leftMargin: 10; right: actions.left; rightMargin: 8
                    verticalCenter: parent.verticalCenter
                }
                text: sheet.subjectLabel
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                color: Theme.tokens.textSecondary
            }
            Row {
                id: actions
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                NoteIconAction {
                    objectName: "explain-save-note"
                    readonly property bool full: !!sheet.controller && sheet.controller.saved
                        && !sheet.controller.canSave
                    enabled: !!sheet.controller && sheet.controller.canSave && !sheet.controller.saving
                    opacity: enabled || full ? 1 : 0.4
                    iconName: full ? "bookmarkFilled" : "bookmark"
                    iconColor: full ? Theme.tokens.accent : Theme.tokens.textSecondary
                    label: qsTr("notes.saveAction")
                    onClicked: sheet.controller.saveFromSheet(sheet.contentItem)
                }
                NoteIconAction {
                    objectName: "explain-close"
                    iconName: "close"
                    label: qsTr("common.close")
                    onClicked: sheet.done(null)
                }
            }
        }
        Rectangle {
            id: divider
            anchors { left: parent.left; right: parent.right; top: header.bottom }
            height: 1
            color: Theme.tokens.separator
        }

        ListView {
            id: list
            objectName: "explain-conversation"
            anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: footerBox.top }
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // No current row: it would keep the line's item alive however far the list scrolls.
            currentIndex: -1
            // Only the rows near the view have items, so a long answer costs a frame what its
            // visible part costs; a screen either side is kept ready for a short scroll.
            cacheBuffer: Math.max(0, Math.round(height))
            // A row that leaves the buffer at the top gives its item to the next one appended at
            // the end: a streaming answer then makes no item (and no text document) per piece.
            reuseItems: true
            // Rows far from the view have only estimated heights: the end is where the list says.
            readonly property real endY: Math.max(originY, originY + contentHeight - height)
            onMovementEnded: sheet.readerAtEnd = endY - contentY < 80
            // The answer's blocks settle over more than one frame.
            onContentHeightChanged: sheet.followBottom(true)
            ScrollBar.vertical: ScrollBar { }

            // Rows are appended and a streaming answer changes only the rows of its own blocks
            // that differ, so the items of everything above it (and a selection in them) stay.
            model: ExplainRowsModel {
                conversation: sheet.controller ? sheet.controller.conversation : null
                textColor: Theme.scheme.onSurface
            }
            delegate: Item {
                id: row
                required property string kind
                required property string html
                required property string body
                required property int level
                required property string marker
                required property int indent
                required property int message
                required property int block
                required property string content
                required property bool streaming
                readonly property bool isLead: kind === "lead"
                readonly property bool mine: kind === "question"
                readonly property bool isBlock: !isLead && !mine
                // An answer's first block stands for the answer: its name and its whole text.
                readonly property bool answerStart: isBlock && block === 0
                readonly property string text: answerStart ? content : ""
                objectName: !answerStart ? "" : streaming ? "explain-streaming" : "explain-answer-" + message
                width: ListView.view.width
                height: isLead ? 16 + lead.height : mine ? 14 + bubble.height : answerBlock.height
                ListView.onPooled: {
                    questionText.deselect()
                    answerBlock.deselect()
                }

                Rectangle {
                    id: lead
                    visible: row.isLead
                    objectName: row.isLead ? "explain-sentence" : ""
                    x: 20
                    y: 16
                    width: row.width - 40
                    height: sentenceText.implicitHeight + 24
                    radius: 12
                    color: Theme.alpha(Theme.tokens.accent, 0.08)
                    Text {
                        id: sentenceText
                        x: 14
                        y: 12
                        width: parent.width - 28
                        wrapMode: Text.Wrap
                        textFormat: Text.StyledText // rich: highlightHtml escapes the sentence
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.tokens.textPrimary
                        text: !row.isLead || !sheet.controller ? ""
                            : sheet.controller.targetKind === "sentence"
                              ? NotesScreens.highlightHtml(sheet.controller.sentence, "", Theme.tokens.accent)
                              : NotesScreens.highlightHtml(sheet.controller.sentence, sheet.controller.targetText,
                                                           Theme.tokens.accent)
                    }
                }
                Rectangle {
                    id: bubble
                    visible: row.mine
                    objectName: row.mine ? "explain-question-" + row.message : ""
                    x: row.width - 20 - width
                    y: 14
                    width: Math.min(420, row.width - 40 - 48, questionText.implicitWidth + 28)
                    height: questionText.implicitHeight + 20
                    radius: 14
                    color: Theme.alpha(Theme.tokens.accent, 0.14)
                    TextEdit {
                        id: questionText
                        x: 14
                        y: 10
                        width: Math.min(420, row.width - 40 - 48) - 28
                        readOnly: true
                        selectByMouse: true
                        wrapMode: Text.Wrap
                        textFormat: TextEdit.PlainText
                        text: row.mine ? row.body : ""
                        font.pixelSize: 14
                        color: Theme.tokens.textPrimary
                    }
                }
                MarkdownBlockView {
                    id: answerBlock
                    visible: row.isBlock
                    drawn: row.isBlock
                    x: 20
                    width: row.width - 40
                    kind: row.isBlock ? row.kind : "paragraph"
                    html: row.html
                    code: row.body
                    level: row.level
                    marker: row.marker
                    indent: row.indent
                    gap: row.block === 0 ? 14 : row.kind === "heading" ? 12 : row.kind === "listItem" ? 4 : 8
                }
            }

        }

        // The notice, the error and "thinking", between the conversation and the composer.
        Item {
            id: footerBox
            readonly property bool any: notice.visible || errorBox.visible || thinking.visible
            anchors { left: parent.left; right: parent.right; bottom: composer.top }
            height: footerColumn.height + 16 + (any ? 14 : 0)
            Column {
                id: footerColumn
                x: 20
                y: footerBox.any ? 14 : 0
                width: footerBox.width - 40
                spacing: 14

                Label {
                    id: notice
                    objectName: "explain-notice"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: sheet.controller && sheet.controller.noticeKey.length > 0
                        ? qsTr(sheet.controller.noticeKey) : ""
                    font.pixelSize: 13
                    font.italic: true
                    color: Theme.tokens.textSecondary
                }

                Rectangle {
                    id: errorBox
                    objectName: "explain-error"
                    visible: !!sheet.controller && sheet.controller.failed
                    width: parent.width
                    height: visible ? Math.max(48, errorRow.implicitHeight + 20) : 0
                    radius: 12
                    color: Theme.alpha(Theme.scheme.error, 0.10)
                    Row {
                        id: errorRow
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 28
                        spacing: 10
                        PlayerIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "info"
                            size: 18
                            color: Theme.scheme.error
                        }
                        Label {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            width: errorRow.width - 28 - (retry.visible ? retry.width + 10 : 0)
                            wrapMode: Text.Wrap
                            text: sheet.controller && sheet.controller.failed ? qsTr(sheet.controller.errorKey) : ""
                            font.pixelSize: 14
                            color: Theme.tokens.textPrimary
                        }
                        AppButton {
                            id: retry
                            objectName: "explain-retry"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !!sheet.controller && sheet.controller.retryable
                            flat: true
                            implicitHeight: 36
                            leftPadding: 12
                            rightPadding: 12
                            font.pixelSize: 14
                            text: qsTr("common.retry")
                            Accessible.name: text
                            onClicked: sheet.controller.retry()
                        }
                    }
                }

                Row {
                    id: thinking
                    objectName: "explain-thinking"
                    visible: !!sheet.controller && sheet.controller.thinking
                    spacing: 10
                    BusyIndicator {
                        width: 20
                        height: 20
                        running: parent.visible
                        palette.dark: Theme.tokens.accent
                    }
                    Label {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("explain.thinking")
                        font.pixelSize: 14
                        color: Theme.tokens.textSecondary
                    }
                }

            }
        }

        Rectangle {
            id: composer
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: Math.max(60, input.implicitHeight + 20)
            // The sheet's own background shows through, rounded corners and all.
            color: "transparent"
            Rectangle {
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 1
                color: Theme.tokens.separator
            }
            AppTextArea {
                id: input
                textFormat: TextEdit.PlainText
                objectName: "explain-input"
                anchors {
                    left: parent.left; leftMargin: 16; right: sendButton.left; rightMargin: 8
                    bottom: parent.bottom; bottomMargin: 10
                }
                enabled: !!sheet.controller && sheet.controller.canAsk
                wrapMode: TextEdit.Wrap
                font.pixelSize: 14
                color: Theme.tokens.textPrimary
                placeholderTextColor: Theme.tokens.textTertiary
                placeholderText: !sheet.controller ? ""
                    : sheet.controller.roundsExhausted ? qsTr("explain.roundsExhausted")
                    : sheet.controller.suggestion.length > 0 ? sheet.controller.suggestion
                    : qsTr("explain.askHint")
                readonly property real lineHeight: 20
                implicitHeight: Math.min(Math.max(contentHeight, lineHeight), lineHeight * 4) + topPadding + bottomPadding
                background: Rectangle {
                    radius: 12
                    color: Theme.alpha(Theme.tokens.textPrimary, 0.05)
                }
                onTextChanged: {
                    if (text.length > 200) {
                        // Never keep half of a surrogate pair.
                        const cut = (text.charCodeAt(199) & 0xFC00) === 0xD800 ? 199 : 200
                        text = text.slice(0, cut)
                        cursorPosition = text.length
                    }
                }
                Keys.onReturnPressed: event => {
                    if (event.modifiers & Qt.ShiftModifier) {
                        event.accepted = false
                        return
                    }
                    sheet.send()
                }
            }
            AbstractButton {
                id: sendButton
                objectName: "explain-send"
                anchors { right: parent.right; rightMargin: 12; bottom: parent.bottom; bottomMargin: 12 }
                width: 36
                height: 36
                enabled: sheet.sendEnabled
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: qsTr("explain.send")
                Accessible.name: qsTr("explain.send")
                onClicked: sheet.send()
                background: Rectangle {
                    radius: 18
                    color: sendButton.enabled ? Theme.tokens.accent : Theme.alpha(Theme.tokens.textPrimary, 0.15)
                }
                contentItem: Item {
                    PlayerIcon {
                        anchors.centerIn: parent
                        name: "arrowUp"
                        size: 16
                        color: "white"
                    }
                }
            }
        }
    }
}
