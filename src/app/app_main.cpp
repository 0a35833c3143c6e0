#include "app_main.h"

#include "app/app_paths.h"
#include "app/service_locator.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"

#include <QQmlEngine>

namespace AppMain {

QUrl start(const AppHostContext &context)
{
    auto &locator = ServiceLocator::instance();
    auto *store = new KeyValueStore(context.engine);
    store->open(AppPaths::support());
    locator.put<KeyValueStore>(store);
    Log::info(QStringLiteral("[App] key-value store opened"));
    return QUrl(QStringLiteral("qrc:/app/Root.qml"));
}

} // namespace AppMain
