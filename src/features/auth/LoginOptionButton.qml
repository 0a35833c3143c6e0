import QtQuick
import QtQuick.Controls
import Merlowave

// One sign-in option of the login page: full width, 56 high, an icon (a line icon by name, or
// a picture) and a one-line label.
AbstractButton {
    id: option
    property string label
    property string iconName
    property color iconColor: Theme.tokens.textPrimary
    property string imageSource

    implicitHeight: 56
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.5
    Accessible.name: label
    // Space presses a button already; Enter and Return do too.
    Keys.onReturnPressed: option.clicked()
    Keys.onEnterPressed: option.clicked()

    background: Rectangle {
        radius: 16
        color: Theme.tokens.surface
        border.width: 1
        border.color: Theme.tokens.separator
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.tokens.textPrimary
            opacity: option.pressed ? 0.08 : (option.hovered ? 0.04 : 0)
        }
        FocusRing { shown: option.visualFocus; ringRadius: 16 }
    }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 12
            width: Math.min(implicitWidth, option.width - 32)
            Item {
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    anchors.centerIn: parent
                    visible: option.imageSource.length > 0
                    source: option.imageSource
                    width: 22
                    height: 22
                    sourceSize.width: 44
                    sourceSize.height: 44
                    smooth: true
                }
                PlayerIcon {
                    anchors.centerIn: parent
                    visible: option.iconName.length > 0
                    name: option.iconName
                    size: 22
                    color: option.iconColor
                }
            }
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, option.width - 32 - 36)
                text: option.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.tokens.textPrimary
            }
        }
    }
}
