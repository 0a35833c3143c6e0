import QtQuick
import QtWebEngine

// The web view of the in-app web page. It lives outside the Merlowave module so that nothing
// there compiles or lints against the web engine, and the engine loads with the first web page.
// It reports its events to the page's controller and asks it before every navigation; it
// keeps nothing on disk and offers the page no channel to the app.
Item {
    id: root
    // The page's WebViewPageController; the view starts once it is given.
    property var controller: null

    // Retry and refresh.
    Connections {
        target: root.controller
        function onLoadRequested(url) {
            if (view.url.toString() === url.toString())
                view.reload()
            else
                view.url = url
        }
    }

    onControllerChanged: {
        if (!controller)
            return
        controller.viewCreated()
        view.url = controller.url
    }

    objectName: "webview-engine"

    WebEngineProfile {
        id: privateProfile
        offTheRecord: true
        httpCacheType: WebEngineProfile.MemoryHttpCache
        persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
        onDownloadRequested: function(download) { download.cancel() }
    }

    WebEngineView {
        id: view
        objectName: "webview-view"
        anchors.fill: parent
        profile: privateProfile
        settings.javascriptCanOpenWindows: false
        settings.javascriptCanAccessClipboard: false
        settings.javascriptCanPaste: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.pluginsEnabled: false
        settings.hyperlinkAuditingEnabled: false
        settings.focusOnNavigationEnabled: false
        settings.webRTCPublicInterfacesOnly: true
        settings.screenCaptureEnabled: false
        settings.pdfViewerEnabled: false
        onLoadingChanged: function(info) {
            const c = root.controller
            if (!c)
                return
            switch (info.status) {
            case WebEngineView.LoadStartedStatus:
                c.loadStarted()
                break
            case WebEngineView.LoadSucceededStatus:
            case WebEngineView.LoadStoppedStatus:
                c.loadStopped()
                break
            case WebEngineView.LoadFailedStatus:
                // The view reports main-frame loads only here; it does not say more.
                c.loadFailed(-1, info.errorString)
                c.loadStopped()
                break
            }
        }
        onNavigationRequested: function(request) {
            if (root.controller && root.controller.allowNavigation(request.url))
                request.action = WebEngineNavigationRequest.AcceptRequest
            else
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
        // A link for a new window opens here, under the same rules.
        onNewWindowRequested: function(request) {
            if (root.controller && root.controller.allowNavigation(request.requestedUrl))
                view.url = request.requestedUrl
        }
        onFeaturePermissionRequested: function(securityOrigin, feature) {
            view.grantFeaturePermission(securityOrigin, feature, false)
        }
        onFileDialogRequested: function(request) { request.accepted = true; request.dialogReject() }
        onContextMenuRequested: function(request) { request.accepted = true }
    }
}
