import QtQuick
import QtWebEngine
import QtWebChannel
import MerlowaveHostWeb

// An MDict entry's page in the card: the page the library built, its resources over the
// "mdict-resource" scheme from the library, nothing else loaded (the profile's interceptor),
// no navigation but its own document, and the page's events through the "mdict" bridge.
Item {
    id: root
    property var mdict: null
    property QtObject panelModel: null
    property bool pageLoaded: false
    // Runs a script in the page for tests and tools (outside the page's own policy); the
    // result comes with `evaluated`.
    signal evaluated(var result)
    function evaluate(script) { view.runJavaScript(script, function(result) { root.evaluated(result) }) }
    readonly property alias coordinator: page
    readonly property alias webView: view

    objectName: "mdict-web-view"

    LookupMdictWebPage {
        id: page
        panelModel: root.panelModel
        html: root.mdict ? root.mdict.html : ""
        bundleId: root.mdict ? root.mdict.bundleId : ""
        onChanged: Qt.callLater(page.load)
        onLoadRequested: function(url) {
            root.pageLoaded = false
            if (view.url.toString() === url)
                view.reload()
            else
                view.url = url
        }
    }
    LookupMdictBridge {
        id: bridge
        WebChannel.id: "mdict"
        panelModel: root.panelModel
    }
    WebChannel {
        id: channel
        registeredObjects: [bridge]
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        profile: page.profile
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
        onLoadingChanged: function(info) {
            if (info.status === WebEngineView.LoadSucceededStatus)
                root.pageLoaded = true
        }
        onNavigationRequested: function(request) {
            if (page.allowsNavigation(request.url))
                request.accept()
            else
                request.reject()
        }
        onNewWindowRequested: function(request) { }
        onFeaturePermissionRequested: function(securityOrigin, feature) {
            grantFeaturePermission(securityOrigin, feature, false)
        }
        onContextMenuRequested: function(request) { request.accepted = true }
        Component.onCompleted: {
            const script = WebEngine.script()
            script.name = "mdict-bridge"
            script.sourceCode = page.bridgeScript
            script.injectionPoint = WebEngineScript.DocumentCreation
            script.worldId = WebEngineScript.MainWorld
            script.runsOnSubFrames = false
            view.userScripts.insert(script)
            page.load()
        }
    }
}
