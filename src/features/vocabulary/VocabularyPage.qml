import QtQuick
import QtQuick.Controls
import Merlowave

// The Vocabulary tab's root: the title, the Words/Notes switch and the section below it.
// Guests see the sign-in prompt in both sections; Notes shows the dashboard until the notes
// list page exists.
Rectangle {
    id: page
    objectName: "vocabulary-page"
    property int navId: 2
    property var shell: null
    // "words" or "notes"; not kept anywhere, so a new page starts on the words.
    property string section: "words"
    color: Theme.tokens.pageBackground

    // The loaded section (any page: the notes list comes from another feature).
    readonly property var bodyItem: body.item
    function scrollToTop() {
        if (page.bodyItem && page.bodyItem.scrollToTop)
            page.bodyItem.scrollToTop()
    }

    AdaptiveContentWidth {
        anchors.fill: parent

        Column {
            id: head
            width: parent.width
            topPadding: 12
            spacing: 10
            Label {
                textFormat: Text.PlainText
                objectName: "vocab-title"
                x: 20
                width: parent.width - 40
                text: qsTr("nav.vocabulary")
                font.pixelSize: 28
                font.weight: Font.ExtraBold
                color: Theme.tokens.textPrimary
                elide: Text.ElideRight
            }
            AppSegmentedControl {
                objectName: "vocab-section"
                x: 20
                availableWidth: head.width - 40
                segments: [{ value: "words", label: qsTr("vocabulary.section.words"), key: "vocab-section-words" },
                           { value: "notes", label: qsTr("vocabulary.section.notes"), key: "vocab-section-notes" }]
                value: page.section
                onChanged: function(value) {
                    if (value === page.section)
                        return
                    page.section = value
                    VocabularyScreens.clearTabPane()
                }
            }
            Item { width: 1; height: 2 }
        }

        Loader {
            id: body
            objectName: "vocab-body"
            anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: parent.bottom }
            // The one seam for the notes list: its page when it exists, else the dashboard.
            readonly property bool showNotes: page.section === "notes" && VocabularyScreens.notesListUrl !== ""
            source: !VocabularyScreens.signedIn ? "VocabLoginGuide.qml"
                  : showNotes ? VocabularyScreens.notesListUrl
                  : "VocabDataView.qml"
            onLoaded: if (page.bodyItem.hasOwnProperty("shell")) page.bodyItem.shell = page.shell
        }
    }
}
