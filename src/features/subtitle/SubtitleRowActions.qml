pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Merlowave

// The actions of the current (or just passed) row: explain, loop, copy, save as note. Explain
// and note show only where their features are available.
Row {
    id: actions
    objectName: "subtitle-row-actions"
    // Null while the row hands it in and again as the row goes.
    property SubtitleListModel listModel
    property int sentenceIndex: -1
    signal pressed()

    component Action: AbstractButton {
        id: action
        property string iconName
        property string label
        property color iconColor: Theme.tokens.textSecondary
        width: 44
        height: 44
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        Accessible.name: label
        ToolTip.visible: hovered
        ToolTip.text: label
        ToolTip.delay: 600
        onPressedChanged: if (pressed) actions.pressed()
        contentItem: Item {
            PlayerIcon {
                anchors.centerIn: parent
                name: action.iconName
                size: 16
                color: action.iconColor
            }
        }
        background: Rectangle {
            radius: 22
            color: action.hovered ? Theme.alpha(Theme.tokens.textPrimary, 0.06) : "transparent"
        }
    }

    Action {
        objectName: "row-explain"
        visible: !!actions.listModel && actions.listModel.explainAvailable
        iconName: "sparkles"
        label: qsTr("explain.action")
        onClicked: actions.listModel.explainSentence(actions, actions.sentenceIndex)
    }
    Action {
        objectName: "row-loop"
        iconName: "repeat"
        label: qsTr("player.loopSentence")
        iconColor: !!actions.listModel && actions.listModel.loopSentenceIndex === actions.sentenceIndex
                   ? Theme.tokens.accent : Theme.tokens.textSecondary
        onClicked: actions.listModel.toggleLoop()
    }
    Action {
        objectName: "row-copy"
        iconName: "copy"
        label: qsTr("common.copy")
        onClicked: {
            if (actions.listModel.copySentence(actions.sentenceIndex))
                Notices.show(actions, qsTr("common.copied"));
        }
    }
    Action {
        // The saved mark follows the episode's notes (notesRevision).
        readonly property bool saved: !!actions.listModel && actions.listModel.notesRevision >= 0
                                      && actions.listModel.isSentenceSaved(actions.sentenceIndex)
        objectName: "row-note"
        visible: !!actions.listModel && actions.listModel.noteAvailable
        iconName: saved ? "bookmarkFilled" : "bookmark"
        iconColor: saved ? Theme.tokens.accent : Theme.tokens.textSecondary
        label: qsTr("notes.saveAction")
        onClicked: actions.listModel.saveNote(actions, actions.sentenceIndex)
    }
}
