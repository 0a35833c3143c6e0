/*
 * Turns a route's argument into a ready page controller, filling in what the route does not carry:
 * the engine check, the translated error text and the way out to the system's own handlers.
 */
#include "features/webview/web_view_screens.h"

#include "shell/screens/built_screens.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

WebViewScreens::WebViewScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

WebViewScreens *WebViewScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<WebViewScreens>::forEngine();
}

void WebViewScreens::install(WebViewScreens *screens)
{
    BuiltScreens<WebViewScreens>::install(screens);
}

// Looks for the module's qmldir on disk instead of importing it. The static keeps the first answer
// for the rest of the process.
bool WebViewScreens::webEngineAvailable()
{
    // The QML import of the engine, where Qt keeps its QML modules.
    static const bool found = QFile::exists(
        QDir(QLibraryInfo::path(QLibraryInfo::QmlImportsPath)).filePath(u"QtWebEngine/qmldir"_s));
    return found;
}

WebViewPageController *WebViewScreens::createWebViewPage(
    const QVariant &routeArgument, const QVariant &, QObject *owner) const
{
    // A missing key gives an empty title or address, and an empty address makes the page
    // unavailable.
    const QVariantMap args = routeArgument.toMap();
    WebViewPageController::Options o;
    o.title = args.value(u"title"_s).toString();
    o.url = args.value(u"url"_s).toUrl();
    o.webEngineAvailable = webEngineAvailable();
    o.loadFailedText = m_in.translate(u"webview.loadFailed"_s);
    o.openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    auto *controller = new WebViewPageController(std::move(o), owner);
    // States ownership outright, so the QML engine does not collect an object it got from an
    // invokable; its parent `owner` deletes it.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}
