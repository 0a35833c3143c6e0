/*
 * Loads QML pages in the background by creating one asynchronous component per URL, parented to
 * the engine. The list of first pages is resolved through the route and shell tables, so a changed
 * table row also changes what is loaded ahead.
 */
#include "page_prefetch.h"

#include "services/logger/log.h"
#include "shell/navigation/route_tables.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace PagePrefetch {

void start(QQmlEngine *engine, const QList<QUrl> &urls)
{
    if (!engine)
        return;
    for (const QUrl &url : urls) {
        auto *component = new QQmlComponent(engine, url, QQmlComponent::Asynchronous, engine);
        auto report = [component] {
            if (component->isError())
                Log::warning(u"[Start] page types did not load: "_s + component->errorString().trimmed());
        };
        // A component that has already finished or failed may emit no further statusChanged, so
        // its result is checked at once instead.
        if (component->isLoading())
            QObject::connect(component, &QQmlComponent::statusChanged, component, report);
        else
            report();
    }
}

static QUrl rootPage(const QString &path)
{
    const auto route = AppPages::find(path);
    return route ? PageUrls::resolve(route->page) : PageUrls::placeholder();
}

QList<QUrl> firstPages()
{
    return { rootPage(u"/"_s), rootPage(u"/home"_s),
        ShellPages::tabRootHost(), ShellPages::tabRoot(NavIds::discover), ShellPages::discoverLibraryPage(),
        ShellPages::detailRoot(NavIds::discover) };
}

} // namespace PagePrefetch
