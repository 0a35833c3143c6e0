import QtQuick
import QtQuick.Controls
import Merlowave

// The frame of the settings tab's own pages: a centred title with a back button over the
// settings background, and a scrolling column capped to the content width, padded 20 at the
// sides. `column` takes the page's content.
Rectangle {
    id: frame
    property string title
    property real topPadding: 16
    property alias flickable: flick
    default property alias content: column.data
    readonly property real columnWidth: column.width
    color: Theme.tokens.pageBackground

    Item {
        id: titleBar
        width: parent.width
        height: 52
        z: 1
        AppBarBackButton {
            objectName: "settings-page-back"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            useMaybePop: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "settings-page-title"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 120)
            elide: Text.ElideRight
            text: frame.title
            font.pixelSize: 17
            font.weight: Font.Bold
            font.family: Theme.fontFamily
            color: Theme.scheme.onSurface
        }
    }

    Flickable {
        id: flick
        anchors { top: titleBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: column.height + frame.topPadding + App.metrics.shellContentBottomInset()
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: column
            x: Math.max(20, (flick.width - width) / 2)
            y: frame.topPadding
            width: Math.min(flick.width - 40, 700)
        }
    }
}
