import QtQuick
import Merlowave

// One route: its page in the form the route asks for, sliding in as its transition says.
Item {
    id: host
    property var navRoute
    property bool wrapped: false
    readonly property bool wide: App.metrics.wide
    objectName: navRoute ? "route:" + navRoute.name : "route"
    // A global dialog on a wide window stays inside the pane it was opened for; the scrim
    // still covers the window.
    readonly property Item paneItem: host.navRoute && host.navRoute.form === NavRoute.Dialog && host.wide
        && host.navRoute.paneView ? host.navRoute.paneView as Item : null
    readonly property rect paneRect: paneItem
        ? rectOf(paneItem, paneItem.width, paneItem.height, width, height) : Qt.rect(0, 0, host.width, host.height)
    // The sizes are arguments so that the binding follows them.
    function rectOf(item, w, h, hostW, hostH) {
        const p = item.mapToItem(host, 0, 0)
        return Qt.rect(p.x, p.y, w, h)
    }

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
            objectName: host.navRoute && host.navRoute.form === NavRoute.ModalFrame && host.wide ? "adaptive-modal-frame"
                : (dialog ? "pane-dialog" : "")
            // Notices raised from a confined dialog stay over its pane.
            readonly property bool noticePane: host.paneItem !== null
            readonly property rect paneRect: host.paneItem
                ? host.rectOf(host.paneItem, host.paneItem.width, host.paneItem.height, host.width, host.height)
                : Qt.rect(0, 0, 0, 0)
            readonly property bool framed: host.navRoute && host.navRoute.form === NavRoute.ModalFrame && host.wide
            readonly property bool contentWidth: host.navRoute && host.navRoute.form === NavRoute.ContentWidth
            readonly property bool dialog: host.navRoute && host.navRoute.form === NavRoute.Dialog
            color: framed || dialog ? Theme.tokens.surface : "transparent"
            radius: framed ? 28 : (dialog ? 20 : 0)
            clip: framed
            width: framed ? Math.min(560, parent.width) : (contentWidth ? Math.min(700, parent.width) : (dialog ? Math.min(420, host.paneRect.width - 32) : parent.width))
            // A dialog's height follows its content once the content has settled: a wrapped
            // text reports its height while the card is being sized, which looped.
            property real dialogHeight: 200
            Binding {
                target: card
                property: "dialogHeight"
                delayed: true
                value: Math.min(loader.item ? loader.implicitHeight : 200, host.paneRect.height - 32)
            }
            height: framed ? Math.min(parent.height * 0.85, 760) : (dialog ? dialogHeight : parent.height)
            x: dialog ? host.paneRect.x + (host.paneRect.width - width) / 2 : (parent.width - width) / 2
            y: dialog ? host.paneRect.y + (host.paneRect.height - height) / 2 : (framed ? (parent.height - height) / 2 : 0)

            Loader {
                id: loader
                anchors.fill: parent
                onLoaded: host.navRoute.page = item
            }
        }
    }
}
