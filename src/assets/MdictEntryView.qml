import QtQuick
import QtWebEngine
import QtWebChannel
import MerlowaveWeb

// An MDict entry's page inside the dictionary card. It sits outside the Merlowave module so
// that nothing there compiles or lints against the web engine, and it loads the engine only
// when an MDict entry is shown. The page is built locked down (MdictEntryPage), loads in the
// MDict profile (only "mdict-resource" requests leave it), may navigate nowhere but its own
// document, and talks to the card only through the bridge's checked events.
Item {
    id: root
    property var mdict: null
    property string bundleId
    property string headword
    property string html
    property string accent: "american"
    property bool dark: false
    property bool atTop: true
    readonly property bool missing: bridge.missing
    // Requests the MDict profile blocked so far (all its pages).
    readonly property int blocked: MdictWeb.blocked
    signal atTopReported(bool atTop)
    signal soundRequested(string reference)
    signal entryRequested(string word)
    signal externalRequested(string url)

    // The page finished loading (tests and screenshots wait for it).
    property bool pageLoaded: false

    function markMissing() { bridge.markMissing() }
    // Runs a script in the page for tests and screenshots; the page's own policy does not
    // apply to it.
    function evaluate(script, callback) { view.runJavaScript(script, callback) }

    objectName: "mdict-entry-view"
    onAtTopChanged: atTopReported(atTop)

    MdictEntryPage {
        id: entryPage
        mdict: root.mdict
        bundleId: root.bundleId
        headword: root.headword
        record: root.html
        accent: root.accent
        dark: root.dark
        onIdentityChanged: Qt.callLater(root.show)
    }
    MdictResourceScheme {
        id: scheme
        profile: MdictWeb.profile
        mdict: root.mdict
        bundleId: root.bundleId
        html: entryPage.page
        onResourceMissing: bridge.markMissing()
    }
    MdictPageBridge {
        id: bridge
        WebChannel.id: "mdict"
        onAtTopReported: function(atTop) { root.atTop = atTop }
        onLookupRequested: function(word) { root.entryRequested(word) }
        onAudioRequested: function(reference) { root.soundRequested(reference) }
        onExternalRequested: function(url) { root.externalRequested(url) }
    }
    WebChannel {
        id: channel
        registeredObjects: [bridge]
    }

    function show() {
        if (!scheme.registered || bundleId.length === 0 || entryPage.identity.length === 0)
            return
        atTop = true
        pageLoaded = false
        bridge.reset()
        if (view.url.toString() === scheme.documentUrl)
            view.reload()
        else
            view.url = scheme.documentUrl
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !MdictWeb.scriptReady
        text: root.headword
        color: root.dark ? "#eeeeee" : "#222222"
    }

    WebEngineView {
        id: view
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: missingNote.visible ? missingNote.top : parent.bottom
        visible: MdictWeb.scriptReady
        profile: MdictWeb.profile
        webChannel: channel
        backgroundColor: "transparent"
        settings.javascriptCanOpenWindows: false
        settings.javascriptCanAccessClipboard: false
        settings.javascriptCanPaste: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.pluginsEnabled: false
        settings.autoLoadIconsForPage: false
        settings.touchIconsEnabled: false
        settings.hyperlinkAuditingEnabled: false
        settings.dnsPrefetchEnabled: false
        settings.focusOnNavigationEnabled: false
        settings.webRTCPublicInterfacesOnly: true
        onScrollPositionChanged: root.atTop = scrollPosition.y <= 1
        onLoadingChanged: function(info) {
            if (info.status === WebEngineView.LoadSucceededStatus)
                root.pageLoaded = true
        }
        onNavigationRequested: function(request) {
            if (MdictWeb.allowsNavigation(request.url, root.bundleId))
                request.accept()
            else
                request.reject()
        }
        onNewWindowRequested: function(request) { }
        onFeaturePermissionRequested: function(securityOrigin, feature) {
            grantFeaturePermission(securityOrigin, feature, false)
        }
        onContextMenuRequested: function(request) { request.accepted = true }
    }

    Text {
        id: missingNote
        textFormat: Text.PlainText
        objectName: "mdict-resource-missing"
        visible: bridge.missing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        topPadding: 6
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: root.dark ? "#b0b0b0" : "#6b6b6b"
        text: qsTr("mdict.resourceMissing")
    }
}
