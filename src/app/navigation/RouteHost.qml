import QtQuick
import Merlowave

// One route: its page in the form the route asks for, sliding in as its transition says.
Item {
    id: host
    property var navRoute
    property bool wrapped: false
    readonly property bool wide: App.metrics.wide
    objectName: navRoute ? "route:" + navRoute.name : "route"

    Component.onCompleted: {
        if (!navRoute)
            return
        loader.setSource(navRoute.pageUrl, { "route": navRoute })
        if (navRoute.transition === NavRoute.Slide)
            enter.from = Qt.point(width, 0)
        else if (navRoute.transition === NavRoute.Up)
            enter.from = Qt.point(0, height)
        else
            enter.from = Qt.point(0, 0)
        if (navRoute.transition !== NavRoute.None && navRoute.transition !== NavRoute.Default)
            enter.start()
    }

    QtObject {
        id: enter
        property point from
        function start() { slide.from = from.x; slideY.from = from.y; anim.start() }
    }
    ParallelAnimation {
        id: anim
        NumberAnimation { id: slide; target: frame; property: "x"; to: 0; duration: 240; easing.type: Easing.OutCubic }
        NumberAnimation { id: slideY; target: frame; property: "y"; to: 0; duration: 240; easing.type: Easing.OutCubic }
    }

    // Dimmed barrier behind modal frames (wide) and dialogs.
    Rectangle {
        anchors.fill: parent
        visible: host.navRoute && ((host.navRoute.form === NavRoute.ModalFrame && host.wide) || navRoute.form === NavRoute.Dialog)
        color: Qt.rgba(0x14 / 255, 0x0E / 255, 0x0A / 255, 0x59 / 255)
        MouseArea {
            anchors.fill: parent
            onClicked: if (host.navRoute.form === NavRoute.Dialog && navRoute.barrierDismissible) App.navigator.close(navRoute, null)
        }
    }

    Item {
        id: frame
        width: parent.width
        height: parent.height

        Rectangle {
            id: card
            objectName: host.navRoute && host.navRoute.form === NavRoute.ModalFrame && host.wide ? "adaptive-modal-frame" : ""
            readonly property bool framed: host.navRoute && host.navRoute.form === NavRoute.ModalFrame && host.wide
            readonly property bool contentWidth: host.navRoute && host.navRoute.form === NavRoute.ContentWidth
            readonly property bool dialog: host.navRoute && host.navRoute.form === NavRoute.Dialog
            color: framed || dialog ? Theme.tokens.surface : "transparent"
            radius: framed ? 28 : (dialog ? 20 : 0)
            clip: framed
            width: framed ? Math.min(560, parent.width) : (contentWidth ? Math.min(700, parent.width) : (dialog ? Math.min(420, parent.width - 32) : parent.width))
            height: framed ? Math.min(parent.height * 0.85, 760) : (dialog ? Math.min(loader.item ? loader.implicitHeight : 200, parent.height - 32) : parent.height)
            anchors.horizontalCenter: parent.horizontalCenter
            y: framed || dialog ? (parent.height - height) / 2 : 0

            Loader {
                id: loader
                anchors.fill: parent
                onLoaded: host.navRoute.page = item
            }
        }
    }
}
