import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The link dialog's body: an https link to a dictionary ZIP, prefilled with the interrupted
// download's link (with a note that it resumes). Download closes the dialog with the link; a link
// that is not https with a host shows the error instead.
Rectangle {
    id: body
    objectName: "mdict-url-dialog"
    property var dialog
    property MdictRowsController rows: null
    property string pending: rows ? rows.pendingLink() : ""
    property bool invalid: false

    width: Math.min(440, (dialog ? dialog.paneRect.width : 480) - 48)
    height: column.implicitHeight + 48
    radius: 28
    color: Theme.scheme.dialogBackground.a > 0 ? Theme.scheme.dialogBackground : Theme.scheme.surface

    function submit() {
        const link = body.rows ? body.rows.parseLink(field.text) : ""
        if (link.length > 0)
            body.dialog.done(link)
        else
            body.invalid = true
    }

    ColumnLayout {
        id: column
        anchors { fill: parent; margins: 24 }
        spacing: 12
        Label {
            textFormat: Text.PlainText
            text: qsTr("mdict.importUrl")
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "mdict-url-hint"
            text: qsTr("mdict.urlHint")
            color: Theme.secondaryText
            font.pixelSize: 13
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppTextField {
            id: field
            objectName: "mdict-url-field"
            Layout.fillWidth: true
            text: body.pending
            placeholderText: "https://"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            selectByMouse: true
            color: Theme.scheme.onSurface
            placeholderTextColor: Theme.secondaryText
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            background: Rectangle {
                radius: 12
                color: Theme.alpha(Theme.scheme.onSurface, 0.05)
                border.width: field.activeFocus ? 2 : 1
                border.color: body.invalid ? Theme.scheme.error
                            : field.activeFocus ? Theme.scheme.primary : Theme.alpha(Theme.outlineVariant, 0.8)
            }
            focus: true
            Component.onCompleted: field.forceActiveFocus()
            onTextEdited: body.invalid = false
            onAccepted: body.submit()
        }
        Label {
            textFormat: Text.PlainText
            objectName: "mdict-url-invalid"
            visible: body.invalid
            text: qsTr("mdict.urlInvalid")
            color: Theme.scheme.error
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "mdict-url-resume"
            visible: body.pending.length > 0 && field.text.trim() === body.pending
            text: qsTr("mdict.urlResume")
            color: Theme.secondaryText
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "mdict-url-cancel"
                flat: true
                text: qsTr("common.cancel")
                textColor: Theme.secondaryText
                onClicked: body.dialog.done(null)
            }
            AppButton {
                id: downloadButton
                objectName: "mdict-url-download"
                text: qsTr("mdict.download")
                highlighted: true
                onClicked: body.submit()
            }
        }
    }
}
