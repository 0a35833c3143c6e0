/*
 * Sends a tapped word to a card callback and a tapped link to a URL opener, which starts out as
 * the desktop's own handler. One lazily created instance serves C++ and QML, so a callback set
 * from C++ also takes effect for calls from QML.
 */
#include "detail_lookup_launcher.h"

#include "utils/detail_lookup_query.h"

#include <QDesktopServices>
#include <QQmlEngine>

DetailLookupLauncher::DetailLookupLauncher()
    : m_open([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{ }

DetailLookupLauncher *DetailLookupLauncher::instance()
{
    static DetailLookupLauncher *launcher = new DetailLookupLauncher;
    return launcher;
}

DetailLookupLauncher *DetailLookupLauncher::create(QQmlEngine *, QJSEngine *)
{
    DetailLookupLauncher *launcher = instance();
    // Keeps the engine from deleting the shared instance, which `instance()` would go on
    // returning.
    QQmlEngine::setObjectOwnership(launcher, QQmlEngine::CppOwnership);
    return launcher;
}

void DetailLookupLauncher::setUrlOpener(UrlOpener opener)
{
    m_open = std::move(opener);
}

void DetailLookupLauncher::lookupInDetail(QQuickItem *context, const QString &word, QPointF windowPos)
{
    // Until a card opener is set, a tap on a word does nothing.
    if (m_openCard && !word.isEmpty())
        m_openCard(context, word, windowPos);
}

bool DetailLookupLauncher::openLink(const QString &url)
{
    if (!isOpenableLink(url) || !m_open)
        return false;
    return m_open(QUrl(url));
}
