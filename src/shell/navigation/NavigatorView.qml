pragma ComponentBehavior: Bound
import QtQuick
import Merlowave

// Draws a navigator's stack: every route keeps its page while routes above it come and go;
// a route is shown when it is on top or only translucent routes lie above it.
Item {
    id: view
    property Navigator navigator
    // The root wraps every route (fold scope, lookup appearance, shortcuts, subtitles, overlay).
    property bool wrapRoutes: false
    clip: true
    // Dialogs opened for this navigator's pane are placed over this view.
    Binding { target: view.navigator; property: "view"; value: view; when: view.navigator !== null }

    function shownAt(index) {
        if (!navigator)
            return false
        for (let i = navigator.depth - 1; i > index; --i) {
            const r = navigator.routeAtIndex(i)
            if (r && r.opaque)
                return false
        }
        return true
    }

    Repeater {
        model: view.navigator
        delegate: RouteHost {
            required property var route
            required property int routeIndex
            width: view.width
            height: view.height
            navRoute: route
            wrapped: view.wrapRoutes
            visible: view.navigator && view.navigator.depth > 0 && view.shownAt(routeIndex)
            z: routeIndex
        }
    }
}
