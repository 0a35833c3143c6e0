import QtQuick

// Marks a pane: notices raised by items inside it stay horizontally within it. `paneRect`
// (window coordinates) fixes the rectangle for dialogs built outside the pane that opened them.
Item {
    readonly property bool noticePane: true
    property rect paneRect: Qt.rect(0, 0, 0, 0)
}
