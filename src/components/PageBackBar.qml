import QtQuick
import QtQuick.Controls
import Merlowave

// The floating back bar of the show and episode pages; the title stays centred whether or not
// there is a trailing element.
Item {
    id: bar
    property string title
    property bool showTitle: false
    property Component trailing: null
    implicitHeight: 48
    width: parent ? parent.width : 0

    AppBarBackButton {
        id: backButton
        objectName: "page-back-bar-back"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        useMaybePop: true
    }
    Label {
        textFormat: Text.PlainText
        objectName: "page-back-bar-title"
        anchors { left: backButton.right; right: trailingBox.left; verticalCenter: parent.verticalCenter; leftMargin: 8; rightMargin: 8 }
        horizontalAlignment: Text.AlignHCenter
        text: bar.title
        opacity: bar.showTitle && bar.title.length > 0 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        font.pixelSize: 14
        font.weight: Font.Bold
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.scheme.onSurface
    }
    Loader {
        id: trailingBox
        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        width: item ? Math.max(44, implicitWidth) : 44
        height: 44
        sourceComponent: bar.trailing
    }
}
