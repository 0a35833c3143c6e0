import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The frame both show tag dialogs share: title, progress while loading, the load error with
// Retry, the show's title and info line, the missing-token warning, the dialog's own controls
// (`controls`), the save error, and Cancel / Save.
Rectangle {
    id: frame
    property var dialog
    property string titleKey
    property string infoText
    property ShowTagDialogController controller
    default property alias controls: controlsHolder.data

    width: 320 + 48
    height: column.implicitHeight + 48
    radius: 28
    color: Theme.scheme.dialogBackground.a > 0 ? Theme.scheme.dialogBackground : Theme.scheme.surface

    Connections {
        target: frame.controller
        function onSaved() { if (frame.dialog) frame.dialog.done(true) }
    }

    ColumnLayout {
        id: column
        anchors { fill: parent; margins: 24 }
        spacing: 12
        Label {
            textFormat: Text.PlainText
            text: qsTr(frame.titleKey)
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
            Layout.fillWidth: true
        }
        BusyIndicator {
            objectName: "tag-loading"
            visible: frame.controller.loading
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        ColumnLayout {
            visible: !frame.controller.loading && frame.controller.loadErrorKey.length > 0
            spacing: 8
            Layout.fillWidth: true
            Label {
                textFormat: Text.PlainText
                objectName: "tag-load-error"
                text: frame.controller.loadErrorKey.length > 0 ? qsTr(frame.controller.loadErrorKey) : ""
                color: Theme.scheme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "tag-retry"
                text: qsTr("common.retry")
                flat: true
                onClicked: frame.controller.load()
            }
        }
        ColumnLayout {
            visible: !frame.controller.loading && frame.controller.loadErrorKey.length === 0
            spacing: 8
            Layout.fillWidth: true
            Label {
                textFormat: Text.PlainText
                visible: frame.controller.loaded
                text: frame.controller.showTitle
                font.weight: Font.Bold
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                color: Theme.scheme.onSurface
                Layout.fillWidth: true
            }
            Label {
                textFormat: Text.PlainText
                visible: frame.controller.loaded
                text: frame.infoText
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: Theme.secondaryText
                Layout.fillWidth: true
            }
            Label {
                textFormat: Text.PlainText
                objectName: "tag-token-missing"
                visible: frame.controller.tokenMissing
                text: qsTr("devMode.langTag.tokenMissing")
                color: Theme.scheme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            ColumnLayout {
                id: controlsHolder
                spacing: 4
                Layout.fillWidth: true
            }
            Label {
                textFormat: Text.PlainText
                objectName: "tag-save-error"
                visible: frame.controller.saveErrorKey.length > 0
                text: visible ? qsTr(frame.controller.saveErrorKey) : ""
                color: Theme.scheme.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "tag-cancel"
                flat: true
                enabled: !frame.controller.saving
                text: qsTr("common.cancel")
                textColor: Theme.secondaryText
                onClicked: if (frame.dialog) frame.dialog.done(null)
            }
            AppButton {
                id: save
                objectName: "tag-save"
                enabled: frame.controller.canSave
                text: frame.controller.saving ? "" : qsTr("common.save")
                leftPadding: 18
                rightPadding: 18
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: save.text
                    font.weight: Font.DemiBold
                    color: Theme.scheme.onPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 36
                    implicitWidth: 72
                    radius: height / 2
                    color: Theme.scheme.primary
                    opacity: !save.enabled ? 0.45 : save.down ? 0.8 : 1
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: frame.controller.saving
                    running: visible
                }
                onClicked: frame.controller.save()
            }
        }
    }
}
