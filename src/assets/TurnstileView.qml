import QtQuick
import QtQuick.Window
import QtWebEngine

// The invisible web token page: never shown, reports its title to C++. It lives outside the
// Merlowave module so that nothing compiles or lints against the web engine's types; it is
// loaded (and the web engine with it) only when a token is requested.
Window {
    id: root
    signal titleSeen(string title)
    signal loadFailed(string error)

    visible: false
    width: 320
    height: 80
    flags: Qt.Tool

    function begin(html, baseUrl) {
        web.loadHtml(html, baseUrl)
    }

    WebEngineView {
        id: web
        anchors.fill: parent
        onTitleChanged: root.titleSeen(title)
        onLoadingChanged: function(request) {
            if (request.status === WebEngineView.LoadFailedStatus)
                root.loadFailed(request.errorString)
        }
    }
}
