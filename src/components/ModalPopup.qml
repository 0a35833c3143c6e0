import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// The keyboard rule every sheet, popover and dialog of the app shares (they are built on this).
// It takes the focus when it opens, so Escape reaches the one on top first: it closes it when
// it may be dismissed and is kept from the page under it either way, so the root's back key
// runs only with none open. When it closes, the focus goes back where it was (or to the app's
// body when that item is gone), unless another open one holds it, so the player keys work again.
Popup {
    id: modal
    focus: true

    property Item focusBefore: null
    property Item focusHome: null

    // The popup's own item `item` lies in, or null when it lies in the app's body.
    function popupItemOf(item) {
        for (let i = item; i; i = i.parent) {
            if (i.parent === Overlay.overlay)
                return i
        }
        return null
    }
    // The child of the window's root that `item` lies in.
    function bodyOf(item, root) {
        for (let i = item; i; i = i.parent) {
            if (i.parent === root)
                return i
        }
        return null
    }

    onAboutToShow: {
        closeBodyTip()
        const win = Overlay.overlay ? Overlay.overlay.Window.window : null
        if (!win)
            return
        const now = win.activeFocusItem
        focusBefore = now !== win.contentItem ? now : null
        focusHome = focusBefore && !popupItemOf(focusBefore) ? bodyOf(focusBefore, win.contentItem) : null
        if (!focusHome) {
            // The focus was nowhere or in another popup: the body is the root's first shown child.
            const children = win.contentItem.children
            for (let c = 0; c < children.length && !focusHome; ++c) {
                if (children[c] !== Overlay.overlay && children[c].visible)
                    focusHome = children[c]
            }
        }
    }
    // While it is open, no tooltip of the body under it shows: the opener's would stay drawn over
    // it, and one whose delay runs out after the opening would come up over it. The shared
    // tooltip is read through an item the engine made (the overlay is made in C++).
    readonly property T.ToolTip sharedTip: contentItem ? contentItem.ToolTip.toolTip : null
    // Only the top one's tooltips show: one of a sheet under a dialog is closed as well. The top
    // one holds the focus (each takes it when it opens).
    function closeBodyTip() {
        const tip = sharedTip
        if (!tip || !tip.visible || !tip.parent)
            return
        const owner = popupItemOf(tip.parent)
        const win = Overlay.overlay ? Overlay.overlay.Window.window : null
        const top = (win && win.activeFocusItem ? popupItemOf(win.activeFocusItem) : null)
            || popupItemOf(modal.contentItem)
        if (!owner || owner !== top)
            tip.close()
    }
    Connections {
        target: modal.visible ? modal.sharedTip : null
        function onOpened() { modal.closeBodyTip() }
    }
    onOpened: closeBodyTip()

    // Qt 6.4 hands a press inside the card on to the tap handlers of the items drawn under
    // it as well (they only watch until the release); a grab taken here cancels theirs.
    Item {
        parent: modal.contentItem ? modal.contentItem.parent : null
        anchors.fill: parent
        z: -2
        TapHandler {
            gesturePolicy: TapHandler.WithinBounds
            grabPermissions: PointerHandler.ApprovesCancellation
        }
    }

    onClosed: giveFocusBack()
    // Destroyed while open (its page went): no `closed` comes, the keys must come back all the same.
    Component.onDestruction: if (visible) giveFocusBack()

    function giveFocusBack() {
        const win = Overlay.overlay ? Overlay.overlay.Window.window : null
        const before = focusBefore, home = focusHome
        focusBefore = null
        focusHome = null
        if (!win)
            return
        const now = win.activeFocusItem
        const holder = now ? popupItemOf(now) : null
        if (holder && holder.visible && holder !== (contentItem ? contentItem.parent : null))
            return // the one under it has it again
        const back = before && before.visible && before.enabled ? before : home
        if (back)
            back.forceActiveFocus(Qt.PopupFocusReason)
    }
}
