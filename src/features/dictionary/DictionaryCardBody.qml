pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The card inside DictionaryCardHost: header with its actions, the download prompt, then the
// spinner, the error block, the entry or the MDict page. Every rule is the card model's
// (DictionaryCardModel); this file lays its values out and forwards taps. The host reads
// `scrollOffset` and `mdictPageAtTop` for the sheet's drag.
Item {
    id: body
    property var host: null
    property var controller: null
    property DictionaryCardModel card: null
    property bool floating: false
    property bool allowAddVocab: true
    property var actions: null
    readonly property real scrollOffset: flick.contentY
    property bool mdictPageAtTop: true
    property string shownMdictKey: ""

    readonly property color muted: Theme.tokens.textSecondary
    readonly property bool hasCard: card !== null

    objectName: "dictionary-card-body"
    implicitHeight: column.implicitHeight + column.y + 22

    // A new MDict entry starts at its top again.
    readonly property string mdictKey: hasCard ? card.mdictKey : ""
    onMdictKeyChanged: {
        if (mdictKey !== shownMdictKey) {
            shownMdictKey = mdictKey
            mdictPageAtTop = true
        }
    }

    function notice(text) {
        Notices.show(body, text)
    }

    Connections {
        target: body.card
        function onAddFinished(outcome) {
            if (outcome === "failed")
                body.notice(qsTr("dict.saveFailed"))
        }
        function onDownloadFinished(ok) {
            if (!ok)
                body.notice(qsTr("localDict.downloadFailed"))
        }
    }

    component HeaderButton: AppButton {
        id: headerButton
        flat: true
        // Off when it cannot act, yet enabled: a disabled button lets its click through to the
        // sheet beneath, which closes the card.
        property bool actionable: true
        signal activated()
        onClicked: if (actionable) activated()
        property string iconName
        property real iconSize: 19
        property color tint: Theme.tokens.accent
        property string tip
        width: 34
        height: 34
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.text: tip
        ToolTip.delay: 500
        Accessible.name: tip
        contentItem: Item {
            DictIcon {
                anchors.centerIn: parent
                name: headerButton.iconName
                size: headerButton.iconSize
                color: headerButton.actionable ? headerButton.tint
                                            : Qt.rgba(Theme.tokens.textPrimary.r, Theme.tokens.textPrimary.g,
                                                      Theme.tokens.textPrimary.b, 0.28)
            }
        }
    }

    component ImageButton: AppButton {
        id: imageButton
        flat: true
        property bool actionable: true
        signal activated()
        onClicked: if (actionable) activated()
        property url image
        property string tip
        width: 34
        height: 34
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered
        ToolTip.text: tip
        ToolTip.delay: 500
        Accessible.name: tip
        contentItem: Item {
            Image {
                anchors.centerIn: parent
                width: 20
                height: 20
                source: imageButton.image
                sourceSize.width: 40
                sourceSize.height: 40
                opacity: imageButton.actionable ? 1 : 0.35
            }
        }
    }

    Flickable {
        id: flick
        objectName: "dictionary-card-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + column.y + 22
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: contentHeight > height

        Column {
            id: column
            x: 22
            y: body.floating ? 18 : 8
            width: flick.width - 44
            spacing: 0

            // The sheet's handle.
            Item {
                visible: !body.floating
                width: column.width
                height: 15
                Rectangle {
                    objectName: "dictionary-grabber"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 5
                    radius: 2.5
                    color: Theme.tokens.separator
                }
            }

            // Header: back, the title word, the actions.
            Item {
                width: column.width
                height: Math.max(titleText.implicitHeight, 34)
                HeaderButton {
                    id: backButton
                    objectName: "dict-back"
                    visible: body.hasCard && body.card.canGoBack
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "back"
                    iconSize: 20
                    tint: Theme.tokens.textPrimary
                    tip: qsTr("dict.back")
                    onActivated: body.card.goBack()
                }
                Text {
                    id: titleText
                    textFormat: Text.PlainText
                    objectName: "dictionary-card-word"
                    anchors {
                        left: backButton.visible ? backButton.right : parent.left
                        right: actionRow.left
                        rightMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    text: body.hasCard ? body.card.titleWord : ""
                    font.pixelSize: 28
                    font.weight: 800
                    font.family: Theme.fontFamily
                    lineHeight: 1.05
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.tokens.textPrimary
                }
                Row {
                    id: actionRow
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 4
                    Item {
                        objectName: "dict-add-vocab"
                        visible: body.hasCard && body.card.showAddVocab
                        width: 34
                        height: 34
                        HeaderButton {
                            id: addButton
                            anchors.fill: parent
                            visible: !(body.hasCard && body.card.addVocabBusy)
                            actionable: body.hasCard && body.card.addVocabEnabled
                            iconName: body.hasCard && body.card.addVocabSaved ? "check" : "plus"
                            iconSize: 20
                            tip: body.hasCard && body.card.addVocabSaved ? qsTr("dict.inVocab") : qsTr("dict.addVocab")
                            onActivated: body.card.addWord()
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: body.hasCard && body.card.addVocabBusy
                            running: visible
                            width: 17
                            height: 17
                            padding: 0
                        }
                    }
                    HeaderButton {
                        objectName: "dict-explain"
                        visible: body.hasCard && body.card.showExplain
                        iconName: "sparkles"
                        tip: qsTr("explain.action")
                        onActivated: body.actions.explain()
                    }
                    ImageButton {
                        objectName: "dict-iciba"
                        visible: body.hasCard && body.card.showExternal
                        actionable: body.hasCard && body.card.externalEnabled
                        image: "qrc:/assets/icons/iciba.png"
                        tip: "金山词霸"
                        onActivated: body.actions.openExternal("iciba", body.card.titleWord)
                    }
                    ImageButton {
                        objectName: "dict-youdao"
                        visible: body.hasCard && body.card.showExternal
                        actionable: body.hasCard && body.card.externalEnabled
                        image: "qrc:/assets/icons/youdao.png"
                        tip: "有道"
                        onActivated: body.actions.openExternal("youdao", body.card.titleWord)
                    }
                    HeaderButton {
                        objectName: "dict-settings"
                        iconName: "gear"
                        tip: qsTr("localDict.title")
                        onActivated: body.actions.openSettings()
                    }
                }
            }

            // The base form of an LLM or MDict entry.
            Item {
                visible: body.hasCard && body.card.baseFormRow.length > 0
                width: column.width
                height: visible ? baseRow.implicitHeight + 8 : 0
                Row {
                    id: baseRow
                    y: 8
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("dict.baseForm")
                        font.pixelSize: 11
                        font.family: Theme.fontFamily
                        color: body.muted
                    }
                    DictWordChip {
                        objectName: "dict-base-form"
                        card: body.card
                        word: body.hasCard ? body.card.baseFormRow : ""
                        highlighted: true
                    }
                }
            }

            // Phonetics.
            Item {
                visible: body.hasCard && body.card.showPhonetics && body.card.bodyState === "entry"
                width: column.width
                height: visible ? phonetics.implicitHeight + 6 : 0
                DictionaryPhonetics {
                    id: phonetics
                    y: 6
                    width: parent.width
                    card: body.card
                }
            }

            // An MDict entry whose page has no sound of its own.
            Item {
                visible: body.hasCard && body.card.headerSpeaker
                width: column.width
                height: visible ? 36 : 0
                DictSpeakButton {
                    objectName: "dict-speak"
                    y: 6
                    onTapped: body.card.speak("")
                }
            }

            Item { width: 1; height: 14 }

            // The daily offer of the offline dictionary.
            Rectangle {
                id: prompt
                objectName: "dictionary-download-prompt"
                visible: body.hasCard && body.card.downloadPrompt
                width: column.width
                height: visible ? promptColumn.implicitHeight + 20 : 0
                radius: 14
                color: Qt.rgba(Theme.tokens.accentSoft.r, Theme.tokens.accentSoft.g, Theme.tokens.accentSoft.b, 0.5)
                // After its first frame, when it is still there, it counts as shown today.
                onVisibleChanged: if (visible) promptShown.restart()
                Component.onCompleted: if (visible) promptShown.restart()
                Timer {
                    id: promptShown
                    interval: 0
                    onTriggered: if (prompt.visible) body.card.downloadPromptShown()
                }
                Column {
                    id: promptColumn
                    x: 14
                    y: 10
                    width: parent.width - 28
                    spacing: 6
                    Item {
                        width: parent.width
                        height: Math.max(promptText.implicitHeight, 30)
                        Text {
                            id: promptText
                            textFormat: Text.PlainText
                            anchors { left: parent.left; right: promptClose.left; verticalCenter: parent.verticalCenter }
                            text: qsTr("dict.downloadPrompt")
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            font.family: Theme.fontFamily
                            color: Theme.tokens.textPrimary
                        }
                        HeaderButton {
                            id: promptClose
                            objectName: "dictionary-download-prompt-close"
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            iconName: "close"
                            iconSize: 16
                            tint: body.muted
                            tip: qsTr("common.close")
                            onActivated: body.card.closeDownloadPrompt()
                        }
                    }
                    AppButton {
                        objectName: "dictionary-download-and-use"
                        flat: true
                        text: qsTr("localDict.downloadAndUse")
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Normal
                        // A link-sized action under the prompt's line, not a full button.
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 4
                        bottomPadding: 4
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        onClicked: body.card.downloadAndUse()
                    }
                }
            }
            Item { width: 1; height: prompt.visible ? 12 : 0 }

            // Loading.
            Item {
                objectName: "dictionary-card-loading"
                visible: body.hasCard && body.card.bodyState === "loading"
                width: column.width
                height: visible ? 24 + 56 : 0
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                    width: 24
                    height: 24
                    padding: 0
                }
            }

            // The failure and its way forward.
            DictionaryErrorBlock {
                visible: body.hasCard && body.card.bodyState === "error"
                width: column.width
                kind: body.hasCard ? body.card.errorKind : ""
                onOpenSettings: body.actions.openSettings()
                onLookupWithLlm: body.card.lookupWithLlm()
                onRetry: body.card.retry()
            }

            // The entry.
            DictionaryEntryContent {
                visible: body.hasCard && body.card.bodyState === "entry"
                width: column.width
                height: visible ? implicitHeight : 0
                card: body.card
            }

            // An MDict page in a web view (loads the web engine with it): 46 % of the window's
            // height, kept between 200 and 460.
            Loader {
                id: mdictLoader
                objectName: "dictionary-mdict-page"
                readonly property bool shown: body.hasCard && body.card.bodyState === "mdict"
                // The page's type lives outside this module (it imports the web engine).
                readonly property var page: item
                width: column.width
                height: shown ? Math.round(Math.min(460, Math.max(200, (body.Window.height || 0) * 0.46))) : 0
                active: shown
                source: active ? "qrc:/assets/MdictEntryView.qml" : ""
                onLoaded: {
                    item.mdict = Qt.binding(function() { return body.card.mdictService })
                    item.bundleId = Qt.binding(function() { return body.card.mdictBundleId })
                    item.headword = Qt.binding(function() { return body.card.titleWord })
                    item.html = Qt.binding(function() { return body.card.mdictHtml })
                    item.accent = Qt.binding(function() { return body.card.accentName })
                    item.dark = Qt.binding(function() { return Theme.dark })
                }
                Connections {
                    target: mdictLoader.item
                    ignoreUnknownSignals: true
                    function onAtTopReported(atTop) { body.mdictPageAtTop = atTop }
                    function onSoundRequested(reference) { body.card.playMdictAudio(reference) }
                    function onEntryRequested(word) { body.card.lookupWord(word) }
                    function onExternalRequested(url) { body.actions.openMdictLink(body.card.titleWord, url) }
                }
                Connections {
                    target: body.hasCard ? body.card : null
                    ignoreUnknownSignals: true
                    function onMdictAudioMissing() {
                        if (mdictLoader.page)
                            mdictLoader.page.markMissing()
                    }
                }
                // Without a web engine the headword's text stands in for the page.
                Text {
                    textFormat: Text.PlainText
                    objectName: "dictionary-mdict-fallback"
                    anchors.centerIn: parent
                    visible: mdictLoader.shown && mdictLoader.status === Loader.Error
                    text: body.hasCard ? body.card.titleWord : ""
                    color: Theme.tokens.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 18
                }
            }
        }
    }
}
