// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Merlowave

// The episode page's subtitle area. SubtitleStageController picks the view: the sign-in
// prompt, the artwork with the aligning chip, the transcription request or unsupported view,
// the artwork with a spinner or retry chip, or the list (with the no-translation hint). The
// teleprompter and the book spread need a fold, which a desktop never reports.
Item {
    id: stage
    objectName: "subtitle-stage"
    property bool bookSpread: false
    property bool teleprompter: false
    property SubtitleStageController controller: SubtitleScreens.createStage(stage)
    readonly property string view: controller ? controller.view : ""

    Binding { target: stage.controller; property: "bookSpread"; value: stage.bookSpread }
    Binding { target: stage.controller; property: "teleprompter"; value: stage.teleprompter }

    Connections {
        target: stage.controller
        function onNotice(key) { Notices.show(stage, qsTr(key)) }
    }

    function _openCorrection(sentenceIndex, original, text) {
        correctionArgs = { sentenceIndex: sentenceIndex, original: original, text: text };
        Dialogs.showAdaptiveSheet(stage, Theme.tokens.surface, correctionSheet, {});
    }
    property var correctionArgs: ({})

    Component {
        id: correctionSheet
        SubtitleCorrectionSheet {
            controller: stage.controller.subtitles
            sentenceIndex: stage.correctionArgs.sentenceIndex
            isOrigin: stage.correctionArgs.original
            initialText: stage.correctionArgs.text
        }
    }

    Loader {
        id: body
        anchors.fill: parent
        sourceComponent: {
            switch (stage.view) {
            case "login": return loginView;
            case "aligning": return aligningView;
            case "request": return requestView;
            case "unsupported": return unsupportedView;
            case "basic": return basicView;
            case "list":
            case "teleprompter": return listView;
            }
            return null;
        }
    }

    // Once a run, at idle after the stage's first frame and only while the list is not what
    // shows: the list's row is made and drawn once, so the listener's first list opens warm.
    Loader {
        id: listWarmUp
        active: false
        asynchronous: true
        sourceComponent: SubtitleListWarmUp {
            onDoneChanged: if (done) releaseWarmUp.start()
        }
    }
    // Not from the warm-up's own handler: letting it go there would delete it mid-signal.
    Timer {
        id: releaseWarmUp
        interval: 0
        onTriggered: listWarmUp.active = false
    }
    Connections {
        target: stage.Window.window
        enabled: !SubtitleScreens.listWarmed && stage.view !== "list" && stage.view !== "teleprompter"
        function onFrameSwapped() {
            SubtitleScreens.listWarmed = true;
            listWarmUp.active = true;
        }
    }

    Component {
        id: loginView
        SubtitleLoginPrompt { onSignIn: stage.controller.signIn() }
    }
    Component {
        id: aligningView
        Item {
            PlayerArtwork {
                anchors.fill: parent
                coverUrl: stage.controller.coverUrl
            }
            AligningChip {
                anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 8 }
            }
        }
    }
    Component {
        id: requestView
        TranscriptionRequestView {
            controller: stage.controller.transcription
            languageKey: stage.controller.translationLanguageKey
        }
    }
    Component {
        id: unsupportedView
        TranscriptionUnsupportedView {}
    }
    Component {
        id: basicView
        Item {
            objectName: "subtitle-basic-stage"
            PlayerArtwork {
                anchors.fill: parent
                coverUrl: stage.controller.coverUrl
            }
            BusyIndicator {
                objectName: "subtitle-loading"
                visible: stage.controller.loading
                running: visible
                width: 22
                height: 22
                anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 12 }
                // The style draws the spinner in the text colour inside a 6 px padding, which left a dark dot.
                padding: 0
                palette.text: Theme.tokens.accent
                palette.dark: Theme.tokens.accent
            }
            SubtitleRetryChip {
                visible: stage.controller.loadFailed && !stage.controller.loading
                anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 4 }
                onRetry: stage.controller.retry()
            }
        }
    }
    Component {
        id: listView
        Column {
            SubtitleDegradeHint {
                id: hint
                width: parent.width
                visible: stage.controller.hint !== ""
                height: visible ? implicitHeight : 0
                kind: stage.controller.hint
                onTranslateNow: stage.controller.triggerTranslation()
            }
            SubtitleList {
                width: parent.width
                height: parent.height - hint.height
                mode: stage.controller.mode
                textScale: stage.controller.textScale
                wordLevel: stage.controller.wordLevel
                onCorrectionRequested: (sentenceIndex, original, text) =>
                    stage._openCorrection(sentenceIndex, original, text)
            }
        }
    }
}
