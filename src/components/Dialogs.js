.pragma library

// Opening the kit's dialogs from code. Each returns the dialog; `onResult` gets the value it
// closed with (null when dismissed; a bool for the confirm dialog). The dialog is destroyed
// after it closes.
function open(url, caller, props, onResult, signalName) {
    var component = Qt.createComponent(url)
    if (component.status !== 1) { // Component.Ready
        console.warn("[Dialogs] " + component.errorString())
        return null
    }
    var dialog = component.createObject(caller, props || {})
    if (!dialog)
        return null
    dialog[signalName || "finished"].connect(function(value) {
        if (onResult)
            onResult(value)
        dialog.destroy()
    })
    dialog.openFrom(caller)
    return dialog
}

function showConfirmDialog(caller, confirmLabel, message, options, onResult) {
    var o = options || {}
    return open(Qt.resolvedUrl("ConfirmDialog.qml"), caller, {
        confirmLabel: confirmLabel, message: message, title: o.title || "",
        cancelLabel: o.cancelLabel || "", destructive: !!o.destructive
    }, onResult, "answered")
}

// `body`: a Component whose root gets a `dialog` property to call done(value) on.
function withBody(url, caller, body, props, onResult) {
    var dialog = open(url, caller, props, onResult)
    if (dialog && body) {
        var content = body.createObject(dialog.contentItem, { dialog: dialog })
        if (!content)
            console.warn("[Dialogs] " + body.errorString())
    }
    return dialog
}

function showPaneDialog(caller, body, options, onResult) {
    var o = options || {}
    return withBody(Qt.resolvedUrl("PaneDialog.qml"), caller, body,
        { barrierDismissible: o.barrierDismissible !== false }, onResult)
}

function showAdaptivePopover(caller, body, width, options, onResult) {
    var o = options || {}
    var props = { cardWidth: width, alwaysAnchor: !!o.alwaysAnchor, shrinkWrapWidth: !!o.shrinkWrapWidth }
    if (o.backgroundColor)
        props.backgroundColor = o.backgroundColor
    return withBody(Qt.resolvedUrl("AdaptivePopover.qml"), caller, body, props, onResult)
}

function showAdaptiveSheet(caller, backgroundColor, body, options, onResult) {
    var o = options || {}
    var props = { dismissible: o.dismissible !== false }
    if (backgroundColor)
        props.backgroundColor = backgroundColor
    return withBody(Qt.resolvedUrl("AdaptiveSheet.qml"), caller, body, props, onResult)
}

// options: [{label, selected, value}]; onResult gets the chosen value, or undefined.
function showSettingsOptionSheet(caller, options, title, message, onResult) {
    return open(Qt.resolvedUrl("SettingsOptionSheet.qml"), caller,
        { options: options, title: title, message: message || "" }, onResult)
}
