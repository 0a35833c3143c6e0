/*
 * Keeps the state behind a web view and decides where it may go. The view reports its events here,
 * each change of state is announced through one shared signal, and a reload travels the other way
 * as a request carrying the configured address. A load that stops does not clear an error; only a
 * new start or a reload does.
 */
#include "features/webview/web_view_page_controller.h"

using namespace Qt::StringLiterals;

// Reads m_options, not the moved-from argument, which works because m_options is declared before
// m_available.
WebViewPageController::WebViewPageController(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_available(m_options.webEngineAvailable && isWebAddress(m_options.url))
{ }

bool WebViewPageController::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

WebViewPageController::Navigation WebViewPageController::navigationFor(const QUrl &url)
{
    if (isWebAddress(url))
        return Navigation::Load;
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"mailto"_s || scheme == u"tel"_s))
        return Navigation::ToSystem;
    return Navigation::Drop;
}

void WebViewPageController::viewCreated()
{
    if (m_created)
        return;
    m_created = true;
    Q_EMIT changed();
}

void WebViewPageController::loadStarted()
{
    // A repeated start during a healthy load changes nothing; after a failure it gets through and
    // clears the error.
    if (m_loading && !m_error)
        return;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
}

void WebViewPageController::loadStopped()
{
    if (!m_loading)
        return;
    m_loading = false; // an error stays up
    Q_EMIT changed();
}

void WebViewPageController::loadFailed(int mainFrame, const QString &description)
{
    // Only a definite 0 is ignored: -1, where the view does not say, is treated as a page failure.
    if (mainFrame == 0)
        return; // an image or a script: the page itself is there
    const QString text = description.trimmed();
    m_loading = false;
    m_error = text.isEmpty() ? m_options.loadFailedText : text;
    Q_EMIT changed();
}

bool WebViewPageController::allowNavigation(const QUrl &url)
{
    switch (navigationFor(url)) {
    case Navigation::Load:
        return true;
    case Navigation::ToSystem:
        if (m_options.openExternally)
            m_options.openExternally(url);
        return false;
    case Navigation::Drop:
        break;
    }
    return false;
}

void WebViewPageController::reload()
{
    if (!m_created || !m_available)
        return;
    // The state is reset before the request goes out, so the loadStarted that follows finds
    // nothing to change.
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    Q_EMIT loadRequested(m_options.url);
}
