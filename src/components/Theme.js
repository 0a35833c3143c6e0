.pragma library

// Colours the kit shares, from the app's theme data and palette tokens.
var scrim = "#59140e0a"

function secondaryText(theme) {
    return theme.onSurfaceVariant.a > 0 ? theme.onSurfaceVariant : theme.onSurface
}

function outlineVariant(theme) {
    return theme.outline.a > 0 ? theme.outline : theme.onSurface
}

function alpha(c, a) {
    return Qt.rgba(c.r, c.g, c.b, a)
}

// The nearest navigator view above an item (what "the nearest navigator" means in QML).
function navigatorViewOf(item) {
    for (var p = item ? item.parent : null; p; p = p.parent) {
        if (p.navigator !== undefined && p.wrapRoutes !== undefined)
            return p
    }
    return null
}

function windowSize(item) {
    var w = item && item.Window ? item.Window.window : null
    if (w)
        return Qt.size(w.width, w.height)
    return Qt.size(0, 0)
}
