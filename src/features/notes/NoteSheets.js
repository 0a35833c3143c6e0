.pragma library

// Opens a note's detail as an adaptive sheet over `caller` (a bottom sheet on compact windows,
// a centred card on wide ones). `onJump(positionMs)`, when given, replaces the jump to the
// player (the episode page seeks its own player); `onClosed` runs once the sheet has closed.
function showNoteDetailSheet(caller, note, onJump, onClosed) {
    var sheetComponent = Qt.createComponent(Qt.resolvedUrl("../../components/AdaptiveSheet.qml"))
    var bodyComponent = Qt.createComponent(Qt.resolvedUrl("NoteDetailSheet.qml"))
    if (sheetComponent.status !== 1 || bodyComponent.status !== 1) {
        console.warn("[notes] " + sheetComponent.errorString() + bodyComponent.errorString())
        return null
    }
    var sheet = sheetComponent.createObject(caller, {})
    if (!sheet)
        return null
    var body = bodyComponent.createObject(sheet.contentItem, { note: note, dialog: sheet })
    if (!body) {
        console.warn("[notes] " + bodyComponent.errorString())
        sheet.destroy()
        return null
    }
    if (onJump) {
        body.controller.hasJumpHandler = true
        body.controller.jumpRequested.connect(function(positionMs) { onJump(positionMs) })
    }
    sheet.finished.connect(function() {
        sheet.destroy()
        if (onClosed)
            onClosed()
    })
    sheet.openFrom(caller)
    return sheet
}
