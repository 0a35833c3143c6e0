import QtQuick
import QtQuick.Controls
import Merlowave

// "Continue in your browser": shown while a browser sign-in waits for the system browser. A tap
// outside does nothing; Cancel and Escape cancel the sign-in, which then ends, and the dialog
// closes itself when the sign-in ends, whatever its outcome.
PaneDialog {
    id: wait
    property BrowserSignInWait pending

    objectName: "browser-auth-wait-dialog"
    barrierDismissible: false
    // Popups stand outside the page: the theme's font (the language's) is set here.
    font.family: Theme.fontFamily
    focus: true

    // Also when the wait is gone (the sign-in ended and dropped it).
    readonly property bool ended: !wait.pending || wait.pending.ended
    onEndedChanged: if (ended) wait.close()
    // A sign-in that ended before the dialog came up.
    onOpened: if (ended) wait.close()

    Rectangle {
        width: Math.min(360, wait.paneRect.width - 48)
        height: column.implicitHeight + 48
        radius: 28
        color: Theme.scheme.dialogBackground.a > 0 ? Theme.scheme.dialogBackground : Theme.scheme.surface
        focus: true
        Keys.onEscapePressed: function(event) {
            event.accepted = true
            if (wait.pending)
                wait.pending.cancel()
        }
        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16
            Label {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("auth.browser.waitTitle")
                font.pixelSize: 19
                font.weight: Font.Bold
                color: Theme.scheme.onSurface
            }
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 28
                height: 28
                running: wait.visible
                palette.dark: Theme.tokens.accent
            }
            Label {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("auth.browser.waitMessage")
                font.pixelSize: 14
                lineHeight: 1.3
                color: Theme.secondaryText
            }
            AppButton {
                id: cancel
                objectName: "browser-auth-wait-cancel"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 200)
                height: 44
                text: qsTr("common.cancel")
                focusPolicy: Qt.NoFocus
                onClicked: if (wait.pending) wait.pending.cancel()
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: cancel.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.tokens.textPrimary
                }
                background: Rectangle {
                    radius: 22
                    color: Theme.tokens.pageBackground
                    border.width: 1
                    border.color: Theme.tokens.separator
                    opacity: cancel.down ? 0.7 : 1
                }
            }
        }
    }
}
