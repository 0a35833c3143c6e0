import QtQuick
import QtQuick.Controls
import Merlowave

Item {
    id: errorState
    objectName: "app-error-state"
    property string message
    signal retry()
    implicitWidth: body.implicitWidth + 56
    implicitHeight: body.implicitHeight + 56
    // Made the first time the state shows: most pages hold one that never does.
    property bool shownOnce: false
    onVisibleChanged: if (visible) shownOnce = true
    Loader {
        id: body
        anchors.centerIn: parent
        width: Math.max(0, errorState.width - 56)
        active: errorState.visible || errorState.shownOnce
        // The linter does not follow ids into an inline component; they resolve at run time.
        // qmllint disable unqualified
        sourceComponent: Component {
            Column {
                id: column
                Label {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\u24D8"
                    font.pixelSize: 44
                    color: Theme.alpha(Theme.secondaryText, 0.45)
                }
                Item { width: 1; height: 14 }
                Label {
                    textFormat: Text.PlainText
                    objectName: "app-error-state-message"
                    width: parent.width
                    text: errorState.message
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    color: Theme.secondaryText
                }
                Item { width: 1; height: 18 }
                AppButton {
                    id: retryButton
                    objectName: "app-error-state-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\u21BB " + qsTr("common.retry")
                    flat: true
                    // The style's flat text colour ignores the app's theme and vanishes on dark.
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: retryButton.text
                        font: retryButton.font
                        color: Theme.tokens.accent
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: errorState.retry()
                }
            }
        }
    }
}
