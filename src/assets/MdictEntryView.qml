import QtQuick
import QtWebEngine
import MerlowaveWeb

// An MDict entry's page inside the dictionary card, its resources served through
// "mdict-resource://". It sits outside the Merlowave module so that nothing there compiles or
// lints against the web engine, and it loads the engine only when an MDict entry is shown.
// Sound and entry links are handed back to the card; the page reports whether it is scrolled
// to its top (the sheet's drag only starts there).
Item {
    id: root
    property var mdict: null
    property string bundleId
    property string html
    property string pageKey
    // The record's own styles win; a record without colours reads in the card's text colour
    // (black on a dark card otherwise).
    property color textColor: "black"
    property bool atTop: true
    signal soundRequested(string reference)
    signal entryRequested(string word)

    objectName: "mdict-entry-view"

    function show() {
        if (!scheme.registered || bundleId.length === 0)
            return
        atTop = true
        if (view.url.toString() === scheme.documentUrl)
            view.reload()
        else
            view.url = scheme.documentUrl
    }
    onPageKeyChanged: Qt.callLater(show)
    Component.onCompleted: Qt.callLater(show)

    MdictResourceScheme {
        id: scheme
        profile: view.profile
        mdict: root.mdict
        bundleId: root.bundleId
        html: "<style>html{color:rgb(" + Math.round(root.textColor.r * 255) + ","
              + Math.round(root.textColor.g * 255) + "," + Math.round(root.textColor.b * 255)
              + ")}</style>" + root.html
    }
    WebEngineView {
        id: view
        anchors.fill: parent
        backgroundColor: "transparent"
        onScrollPositionChanged: root.atTop = scrollPosition.y <= 0.5
        onNavigationRequested: function(request) {
            const url = request.url.toString()
            if (url.startsWith("sound://")) {
                request.reject()
                root.soundRequested(url)
            } else if (url.startsWith("entry://")) {
                request.reject()
                const word = decodeURIComponent(url.substring(8).split("#")[0]).replace(/\/$/, "")
                if (word.length > 0 && word.length <= 500)
                    root.entryRequested(word)
            } else if (!url.startsWith("mdict-resource://") && !url.startsWith("data:")) {
                request.reject()
            }
        }
    }
}
