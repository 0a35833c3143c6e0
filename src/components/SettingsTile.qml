import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Merlowave

// One settings row: icon, title and subtitle, and a trailing element (a chevron unless given;
// pass an empty Item for nothing). Without `onTap` handling (`tappable: false`) it is inert.
Item {
    id: tile
    property string icon
    property string title
    property string subtitle
    property Component trailing: null
    // Drawn in place of the icon text when set (a glyph the fonts lack).
    property Component iconComponent: null
    property bool destructive: false
    property bool tappable: false
    signal tapped()
    implicitHeight: row.implicitHeight + 28
    implicitWidth: row.implicitWidth + 32
    width: parent ? parent.width : implicitWidth

    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: title
    activeFocusOnTab: tappable
    Keys.onPressed: (event) => {
        if (tile.tappable && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                              || event.key === Qt.Key_Space) && !event.isAutoRepeat) {
            event.accepted = true
            tile.tapped()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.scheme.onSurface
        opacity: tile.tappable && tap.pressed ? 0.08 : 0
    }
    FocusRing { anchors.margins: 0; shown: tile.activeFocus; ringRadius: 13 }
    RowLayout {
        id: row
        anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 14; bottomMargin: 14 }
        spacing: 14
        Loader {
            active: tile.iconComponent !== null
            visible: active
            sourceComponent: tile.iconComponent
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }
        Label {
            textFormat: Text.PlainText
            objectName: "settings-tile-icon"
            visible: tile.iconComponent === null
            text: tile.icon
            font.pixelSize: 22
            Layout.preferredWidth: 22
            horizontalAlignment: Text.AlignHCenter
            color: tile.destructive ? Theme.scheme.error : Theme.scheme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                textFormat: Text.PlainText
                objectName: "settings-tile-title"
                text: tile.title
                font.pixelSize: 16
                color: tile.destructive ? Theme.scheme.error : Theme.scheme.onSurface
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                textFormat: Text.PlainText
                objectName: "settings-tile-subtitle"
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                font.pixelSize: 12
                color: Theme.secondaryText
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
