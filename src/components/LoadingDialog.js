.pragma library

// One blocking progress dialog for the whole process. show() while one is up shows nothing
// and reports at once; a tap outside closes it, and a later hide() then does nothing.
var shown = false
var dialog = null

// onClosed runs when the dialog closes in any way (at once when one was already up).
function show(caller, message, onClosed) {
    if (shown) {
        if (onClosed)
            onClosed()
        return false
    }
    var component = Qt.createComponent(Qt.resolvedUrl("LoadingDialogBox.qml"))
    var d = component.status === 1 ? component.createObject(caller, { message: message }) : null
    if (!d) {
        console.warn("[LoadingDialog] " + component.errorString())
        if (onClosed)
            onClosed()
        return false
    }
    shown = true
    dialog = d
    d.closed.connect(function() {
        if (dialog === d) {
            shown = false
            dialog = null
        }
        if (onClosed)
            onClosed()
        d.destroy()
    })
    d.openFrom(caller)
    return true
}

function hide(caller) {
    if (!shown)
        return
    shown = false
    var d = dialog
    dialog = null
    if (d)
        d.close()
}

function isShown() {
    return shown
}
