import QtQuick
import QtWebEngine
import MerlowaveHostWeb

// An online dictionary's page for the word: a profile that keeps nothing, http(s) only, the
// main frame stays on the link's site; a link to another site opens in the browser.
Item {
    id: root
    property var link: null
    property QtObject panelModel: null
    property bool pageLoaded: false
    // Runs a script in the page for tests and tools (outside the page's own policy); the
    // result comes with `evaluated`.
    signal evaluated(var result)
    function evaluate(script) { view.runJavaScript(script, function(result) { root.evaluated(result) }) }
    readonly property alias coordinator: page
    readonly property alias webView: view

    objectName: "online-web-view"

    LookupOnlineWebPage {
        id: page
        panelModel: root.panelModel
        view: view
        address: root.link ? root.link.url : ""
        onAddressChanged: Qt.callLater(page.load)
        onLoadRequested: {
            root.pageLoaded = false
            view.url = page.loadedUrl
        }
    }

    WebEngineProfile {
        id: profile
        offTheRecord: true
        httpCacheType: WebEngineProfile.MemoryHttpCache
        persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
        httpUserAgent: page.userAgent
        spellCheckEnabled: false
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        profile: profile
        settings.javascriptCanOpenWindows: true
        settings.javascriptCanAccessClipboard: false
        settings.javascriptCanPaste: false
        settings.localContentCanAccessFileUrls: false
        settings.pluginsEnabled: false
        settings.focusOnNavigationEnabled: false
        onLoadingChanged: function(info) {
            if (info.status === WebEngineView.LoadSucceededStatus)
                root.pageLoaded = true
        }
        onNavigationRequested: function(request) {
            const linkActivated = request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation
            if (page.acceptNavigation(request.url, request.isMainFrame, linkActivated))
                request.accept()
            else
                request.reject()
        }
        // No new web view is ever made: the same site loads here, another opens outside.
        onNewWindowRequested: function(request) {
            const here = page.newWindow(request.requestedUrl)
            if (here.toString().length > 0)
                view.url = here
        }
        onFeaturePermissionRequested: function(securityOrigin, feature) {
            grantFeaturePermission(securityOrigin, feature, false)
        }
        Component.onCompleted: page.load()
    }
}
