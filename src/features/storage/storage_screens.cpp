/*
 * Builds the storage page's controller and connects it to the app: the storage service is handed
 * over, a finished clear becomes a notice, and the dictionary settings open as a pushed route
 * whose completion is awaited.
 */
#include "features/storage/storage_screens.h"

#include "services/storage/storage_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<> untilClosed(QPointer<NavRoute> route)
{
    // The completion of a finished route has already been signalled, so awaiting it here could
    // suspend the caller for good.
    if (!route || route->isCompleted())
        co_return;
    co_await qCoro(route.data(), &NavRoute::completed);
}
} // namespace

StorageScreens::StorageScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

StorageScreens *StorageScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<StorageScreens>::forEngine();
}

void StorageScreens::install(StorageScreens *screens)
{
    BuiltScreens<StorageScreens>::install(screens);
}

StoragePageController *StorageScreens::createStoragePage(
    const QVariant &, const QVariant &, QObject *owner) const
{
    StoragePageController::Services s;
    s.storage = m_in.storage;
    // The notice callback keeps its own copy of the translator and so does not reach back into
    // this object.
    const Translator text = m_in.translate;
    s.notifyCleared = [text](const QString &size) {
        const QVariantMap options { { u"title"_s, text(u"storage.temporary.title"_s) },
            { u"closePrevious"_s, true } };
        NoticeQueue::instance()->show(nullptr, text(u"storage.cleared"_s, { { u"size"_s, size } }), options);
    };
    s.openDictionarySettings = []() -> QCoro::Task<> {
        QPointer<NavRoute> route
            = AppNav::pushInTab(u"/settings/local-dict"_s, NavIds::settings, QVariant(), false);
        co_await untilClosed(route);
    };
    auto *controller = new StoragePageController(std::move(s), owner);
    // Keeps QML's garbage collector from taking over the returned object.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    // Not awaited, so the page can get its controller before the sizes are known.
    controller->refresh();
    return controller;
}
