/*
 * Sets up a QML screen test in stages. startQmlApp empties the ServiceLocator, opens the store and
 * makes the app, and can add an engine; registerShellStates then puts the shell's shared objects
 * in the locator, and showInWindow turns QML text into an item in an exposed window. The locator
 * is what the stages share: shellInputs reads back what registerShellStates put there, so it comes
 * after it, and both come after startQmlApp, whose reset would drop the entries.
 */
#include "qml_fixture.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/main/shell_screens.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/layout_qml.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"

#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace TestSupport {

bool startQmlApp(const QString &root, QObject *owner, std::unique_ptr<KeyValueStore> &store,
    std::unique_ptr<MerlowaveApp> &app)
{
    ServiceLocator::instance().resetForTests();
    store = std::make_unique<KeyValueStore>();
    // On failure `store` already holds the new, unopened object, while `app` keeps what it had.
    if (!store->open(root))
        return false;
    auto *localization = new LocalizationService(store.get(), owner);
    localization->init();
    localization->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    ServiceLocator::instance().put<LocalizationService>(localization);
    LocalizationService::setInstance(localization);
    app = std::make_unique<MerlowaveApp>(store.get(), nullptr);
    return true;
}

bool startQmlApp(const QString &root, QObject *owner, std::unique_ptr<KeyValueStore> &store,
    std::unique_ptr<MerlowaveApp> &app, std::unique_ptr<QQmlEngine> &engine)
{
    if (!startQmlApp(root, owner, store, app))
        return false;
    // The engine is made last, so the services exist before registerWithQml hands the app to QML.
    engine = std::make_unique<QQmlEngine>();
    app->registerWithQml(engine.get());
    return true;
}

void registerShellStates(KeyValueStore *store, QObject *owner)
{
    auto &locator = ServiceLocator::instance();
    locator.put<TabBarVisibilityController>(new TabBarVisibilityController(owner));
    auto *expansion = new PlayerExpansion(store, owner);
    locator.put<PlayerExpansion>(expansion);
    locator.put<MiniPlayerShrink>(new MiniPlayerShrink(owner));
    AppNav::Inputs nav;
    nav.store = store;
    nav.expansion = expansion;
    AppNav::setInputs(std::move(nav));
    WideLeftPaneWidth::setAppStore(store);
}

ShellScreensInputs shellInputs()
{
    auto &locator = ServiceLocator::instance();
    ShellScreensInputs in;
    in.visibility = locator.find<TabBarVisibilityController>();
    in.expansion = locator.find<PlayerExpansion>();
    return in;
}

QString showInWindow(QQmlEngine *engine, const QByteArray &qml, const QUrl &url, QSize size,
    std::unique_ptr<QQuickWindow> &window, std::unique_ptr<QQuickItem> &root,
    const std::function<void(QQuickItem *)> &beforeComplete)
{
    // The old item goes before the old window, because its visual parent is that window's content
    // item.
    root.reset();
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    QQmlComponent component(engine);
    component.setData(qml, url);
    if (!component.isReady())
        return component.errorString();
    // beginCreate leaves the bindings unfinished until completeCreate, which gives
    // `beforeComplete` its chance to set required properties.
    auto *item = qobject_cast<QQuickItem *>(component.beginCreate(engine->rootContext()));
    if (!item)
        return QStringLiteral("the fixture's root is not an item: ") + component.errorString();
    if (beforeComplete)
        beforeComplete(item);
    item->setParentItem(window->contentItem());
    item->setSize(size);
    component.completeCreate();
    // The caller owns the item before the wait, so `root` and `window` stay filled even when the
    // window is not exposed in time.
    root.reset(item);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return QStringLiteral("the window was not exposed");
    return {};
}

} // namespace TestSupport
