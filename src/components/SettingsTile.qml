import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave
import "Theme.js" as T

// One settings row: icon, title and subtitle, and a trailing element (a chevron unless given;
// pass an empty Item for nothing). Without `onTap` handling (`tappable: false`) it is inert.
Item {
    id: tile
    property string icon
    property string title
    property string subtitle
    property Component trailing: null
    property bool destructive: false
    property bool tappable: false
    signal tapped()
    readonly property var theme: App.theme.theme
    implicitHeight: row.implicitHeight + 28
    implicitWidth: row.implicitWidth + 32
    width: parent ? parent.width : implicitWidth

    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: tile.theme.onSurface
        opacity: tile.tappable && tap.pressed ? 0.08 : 0
    }
    RowLayout {
        id: row
        anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 14; bottomMargin: 14 }
        spacing: 14
        Label {
            objectName: "settings-tile-icon"
            text: tile.icon
            font.pixelSize: 22
            Layout.preferredWidth: 22
            horizontalAlignment: Text.AlignHCenter
            color: tile.destructive ? tile.theme.error : tile.theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "settings-tile-title"
                text: tile.title
                font.pixelSize: 16
                color: tile.destructive ? tile.theme.error : tile.theme.onSurface
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "settings-tile-subtitle"
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                font.pixelSize: 12
                color: T.secondaryText(tile.theme)
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
        Loader {
            sourceComponent: tile.trailing ? tile.trailing : chevron
        }
    }
    Component { id: chevron; SettingsTrailingChevron {} }
    TapHandler {
        id: tap
        enabled: tile.tappable
        onTapped: tile.tapped()
    }
}
