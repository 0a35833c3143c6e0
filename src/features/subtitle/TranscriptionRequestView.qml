import QtQuick
import QtQuick.Controls
import Merlowave

// Invites the listener to request a transcript and shows the request's progress. Each new
// error is announced once (closing earlier notices), then cleared.
Item {
    id: view
    objectName: "transcription-request-view"
    // The TranscriptionController.
    required property var controller
    property string languageKey: "language.name.zhHans"

    Connections {
        target: view.controller as QtObject
        function onErrorChanged() {
            if (view.controller.error === "")
                return;
            Notices.show(view, qsTr(view.controller.errorMessageKey), { closePrevious: true });
            view.controller.clearError();
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.tokens.accentSoft
            PlayerIcon {
                anchors.centerIn: parent
                name: "captionsBubble"
                size: 32
                color: Theme.tokens.accent
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "transcription-headline"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: App.fill(qsTr("transcription.empty.headline"), { lang: qsTr(view.languageKey) })
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.weight: Font.Bold
            color: Theme.tokens.textPrimary
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("transcription.empty.hint")
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.tokens.textSecondary
        }
        Item {
            width: parent.width
            height: 50
            readonly property string status: view.controller.currentRequestStatus
            WaitingPill {
                objectName: "transcription-waiting-pill"
                anchors.centerIn: parent
                visible: view.controller.requestingCurrent || parent.status === "queued"
                         || parent.status === "processing"
                label: view.controller.requestingCurrent ? qsTr("transcription.request")
                     : parent.status === "queued" ? qsTr("transcription.queued") : qsTr("transcription.processing")
            }
            AppButton {
                objectName: "transcription-request-button"
                anchors.centerIn: parent
                visible: !view.controller.requestingCurrent && parent.status !== "queued"
                         && parent.status !== "processing"
                width: 200
                height: 50
                text: qsTr("transcription.request")
                onClicked: view.controller.request()
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: qsTr("transcription.request")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: "white"
                }
                background: Rectangle {
                    radius: 25
                    color: Theme.tokens.accent
                }
            }
        }
    }
}
