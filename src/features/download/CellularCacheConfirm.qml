import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// The body of the cellular consent dialog: the message, "Don't ask again" (clear at first) and
// Cancel / Continue. It answers {proceed, dontAsk}; a tap outside answers nothing (a no).
Rectangle {
    id: body
    property var dialog
    property bool dontAsk: false

    objectName: "cellular-confirm"
    width: Math.min(400, (dialog ? dialog.paneRect.width : 448) - 48)
    height: column.implicitHeight + 48
    radius: 28
    color: Theme.scheme.dialogBackground.a > 0 ? Theme.scheme.dialogBackground : Theme.scheme.surface

    ColumnLayout {
        id: column
        anchors { fill: parent; margins: 24 }
        spacing: 16
        Label {
            textFormat: Text.PlainText
            text: qsTr("download.cellular.title")
            font.pixelSize: 20
            font.weight: Font.Bold
            color: Theme.scheme.onSurface
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Label {
                textFormat: Text.PlainText
                text: qsTr("download.cellular.message")
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            // The whole row toggles the box.
            AbstractButton {
                id: dontAskRow
                objectName: "cellular-dont-ask"
                Layout.fillWidth: true
                padding: 4
                checkable: true
                checked: body.dontAsk
                onToggled: body.dontAsk = checked
                Accessible.role: Accessible.CheckBox
                Accessible.name: qsTr("download.cellular.dontAsk")
                background: Rectangle {
                    radius: 8
                    color: dontAskRow.pressed ? Theme.alpha(Theme.tokens.accent, 0.1)
                         : dontAskRow.hovered ? Theme.alpha(Theme.tokens.accent, 0.05) : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        objectName: "cellular-dont-ask-box"
                        implicitWidth: 18
                        implicitHeight: 18
                        radius: 4
                        color: body.dontAsk ? Theme.tokens.accent : "transparent"
                        border.width: body.dontAsk ? 0 : 1.5
                        border.color: Theme.secondaryText
                        PlayerIcon {
                            visible: body.dontAsk
                            anchors.centerIn: parent
                            name: "check"
                            size: 14
                            color: Theme.scheme.onPrimary
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: qsTr("download.cellular.dontAsk")
                        color: Theme.scheme.onSurface
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppButton {
                objectName: "cellular-cancel"
                flat: true
                text: qsTr("common.cancel")
                textColor: Theme.secondaryText
                onClicked: body.dialog.done({ proceed: false, dontAsk: false })
            }
            AppButton {
                objectName: "cellular-continue"
                text: qsTr("download.cellular.confirm")
                highlighted: true
                onClicked: body.dialog.done({ proceed: true, dontAsk: body.dontAsk })
            }
        }
    }
}
