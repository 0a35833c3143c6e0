/*
 * Ties the shell together for QML: it owns the root navigator, the window metrics and the binding,
 * and passes system events on to them. The constructor connects navigation, locale and application
 * state; build then registers the theme and pushes the first page, and registerWithQml prepares
 * each engine. From there QML calls the navigation methods, most of which forward to AppNav or the
 * root navigator. Locale and palette changes travel the other way, through the theme and the
 * remembered engines.
 */
#include "merlowave_app.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "components/cover_images.h"
#include "components/player_icons.h"
#include "services/catalog/takedown_service.h"
#include "services/logger/app_logger.h"
#include "services/logger/log.h"
#include "services/net_state/net_state_service.h"
#include "services/storage/key_value_store.h"
#include "services/window/macos_menu_channel_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/key_translator.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "shell/theme/qml_theme.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
// The instance constructed or registered with an engine last; it turns null by itself when that
// instance is destroyed.
QPointer<MerlowaveApp> currentApp;
} // namespace

MerlowaveApp::MerlowaveApp(KeyValueStore *store, ChannelMessenger *messenger, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_messenger(messenger)
    , m_root(new Navigator(u"root"_s, this))
    , m_metrics(new WindowMetrics(this))
    , m_binding(new AppBinding(store, messenger, this))
{
    currentApp = this;
    // Must be set before build pushes "/", as the navigator gets its pages by name from this
    // generator.
    m_root->setRouteGenerator(&AppPages::build);
    NoticeQueue::instance()->setMetrics(m_metrics);
    RootRouteObserver::instance()->attach(m_root);
    AppNav::attachRoot(m_root, m_metrics);
    if (auto *l = LocalizationService::instance())
        connect(l, &LocalizationService::currentLocaleChanged, this, &MerlowaveApp::applyLocale);
    // The lifecycle observer lives for the process.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &MerlowaveApp::handleApplicationState);
        app->installEventFilter(this);
    }
}

MerlowaveApp *MerlowaveApp::current()
{
    return currentApp;
}

MerlowaveApp *MerlowaveApp::create(QQmlEngine *, QJSEngine *)
{
    MerlowaveApp *app = currentApp;
    // An engine takes ownership of a singleton that its create function returns unless told
    // otherwise, and would delete this object on shutdown.
    if (app)
        QQmlEngine::setObjectOwnership(app, QQmlEngine::CppOwnership);
    return app;
}

bool MerlowaveApp::systemPrefersDark()
{
    // The cast comes first because a palette needs a GUI application; without one the answer is
    // false. Lightness runs from 0 to 255: a window colour of #202020 has 32 and counts as dark,
    // #f0f0f0 has 240 and does not.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QUrl MerlowaveApp::rootUrl()
{
    return PageUrls::inModule(u"app/Root.qml"_s);
}

bool MerlowaveApp::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of other objects too, hence the check on
    // watched. The event is passed on, not consumed.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        applySystemPalette();
    return QObject::eventFilter(watched, event);
}

void MerlowaveApp::applySystemPalette()
{
    if (auto *t = theme())
        t->setSystemDark(systemPrefersDark());
}

void MerlowaveApp::applyLocale()
{
    // The theme is missing until build has run, so an early locale change skips it; build sets the
    // locale itself.
    if (auto *l = LocalizationService::instance(); l && theme())
        theme()->setLocale(l->currentLocale());
    // Engines are held by guarded pointers, so those already destroyed are skipped. The signal
    // comes last, when theme and bindings already have the new language.
    for (const QPointer<QQmlEngine> &engine : std::as_const(m_engines))
        if (engine)
            engine->retranslate();
    Q_EMIT localeChanged();
}

MerlowaveApp::~MerlowaveApp()
{
    // Another instance may have attached its own root since, and that one must stay. m_root is
    // still valid here, as child objects are deleted after this body.
    if (AppNav::rootNavigator() == m_root)
        AppNav::detachRootForTests();
}

void MerlowaveApp::build()
{
    if (m_built)
        return;
    // Set before the work starts, so that a nested call returns at once instead of pushing a
    // second first page.
    m_built = true;
    auto &locator = ServiceLocator::instance();
    // The root's theme controller, with no user yet: the guest's choices from the first frame.
    if (!locator.isRegistered<AppThemeController>()) {
        // Given this object's parent when there is one, so the registered controller can outlive
        // this object.
        auto *theme = new AppThemeController(m_store, {}, parent() ? parent() : this);
        theme->setSystemDark(systemPrefersDark());
        locator.put<AppThemeController>(theme);
    }
    if (auto *l = LocalizationService::instance())
        theme()->setLocale(l->currentLocale());
    m_binding->dependencies();
    // The application menu's About opens the About page through the mounted shell.
    if (auto *menu = locator.find<MacosMenuChannelService>())
        menu->setAboutOpener([] {
            // The hook is tested when the menu item is chosen, not when the opener is installed,
            // so a shell mounted later is still found.
            if (ShellHooks::openAbout)
                ShellHooks::openAbout.fn();
        });
    // Goes before the push, so the first page already finds its theme.
    QmlTheme::instance()->setController(theme());
    m_root->pushNamed(u"/"_s);
}

void MerlowaveApp::addImportPaths(QQmlEngine *engine)
{
    // MerlowaveWeb (the web pages' plugin) next to the libraries, else in the build tree;
    // added first, so the module in qrc comes before any folder.
    for (const QString &dir : { QDir(QCoreApplication::applicationDirPath())
                                    .filePath(u"../"_s + QStringLiteral(MERLOWAVE_WEB_QML_INSTALLED)),
             QStringLiteral(MERLOWAVE_WEB_QML_BUILT) })
        if (QFileInfo::exists(dir + u"/MerlowaveWeb/qmldir"_s)) {
            // The first folder that has the plugin wins: with an installed copy present, the build
            // tree is never added.
            engine->addImportPath(dir);
            break;
        }
    // The module's qmldir is at qrc:/Merlowave/qmldir.
    engine->addImportPath(u"qrc:/"_s);
}

void MerlowaveApp::registerWithQml(QQmlEngine *engine)
{
    currentApp = this;
    if (!engine)
        return;
    addImportPaths(engine);
    // Created and installed once per process, however many engines register; a second translator
    // would only repeat the lookups.
    static KeyTranslator *translator = [] {
        auto *t = new KeyTranslator(
            [](const QString &key) { return translate(key); }, QCoreApplication::instance());
        QCoreApplication::installTranslator(t);
        return t;
    }();
    Q_UNUSED(translator);
    CoverImages::install(engine, m_binding->coverCache());
    PlayerIconImages::install(engine);
    // Registering the same engine again must not list it twice, or each locale change would
    // retranslate it twice.
    if (!m_engines.contains(engine))
        m_engines.append(engine);
}

QString MerlowaveApp::title() const
{
    return translate(u"app.name"_s);
}

QString MerlowaveApp::localeTag() const
{
    auto *l = LocalizationService::instance();
    return l ? l->currentLocaleTag() : u"en_US"_s;
}

AppThemeController *MerlowaveApp::theme() const
{
    // Looked up on each call rather than cached, so a replaced controller is picked up; null
    // before one is registered.
    return ServiceLocator::instance().find<AppThemeController>();
}

QObject *MerlowaveApp::logger() const
{
    return ServiceLocator::instance().find<AppLogger>();
}

QObject *MerlowaveApp::localization() const
{
    return LocalizationService::instance();
}

void MerlowaveApp::handleApplicationState(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = m_lastState;
    m_lastState = state;
    if (state != Qt::ApplicationActive)
        return;
    // The first activation is the start, not a return to the foreground.
    const bool resumed = m_seenActive && previous != Qt::ApplicationActive;
    m_seenActive = true;
    if (!resumed)
        return;
    m_binding->appResumed();
}

QString MerlowaveApp::fill(const QString &text, const QVariantMap &params) const
{
    return AppTranslations::substitute(text, params);
}

QUrl MerlowaveApp::tabRootPage(int navId) const
{
    return ShellPages::tabRoot(navId);
}

QUrl MerlowaveApp::detailRootPage(int navId) const
{
    return ShellPages::detailRoot(navId);
}

void MerlowaveApp::replaceRoot(const QString &name, const QVariant &arguments)
{
    // A name that yields no route leaves the current top page in place.
    if (NavRoute *r = AppPages::build(name, arguments))
        m_root->replaceTop(r);
}

void MerlowaveApp::pushRoot(const QString &name, const QVariant &arguments)
{
    m_root->pushNamed(name, arguments);
}

bool MerlowaveApp::back()
{
    // A page that guards its own back action (the shell) decides first.
    if (NavRoute *top = m_root->top();
        top && top->page() && top->page()->metaObject()->indexOfMethod("handleBack()") >= 0) {
        // A QML function without a declared return type hands back a QVariant, so the return
        // argument must have that type for the call to match.
        QVariant handedOn;
        QMetaObject::invokeMethod(top->page(), "handleBack", Q_RETURN_ARG(QVariant, handedOn));
        // The page answers whether it hands the action on, the reverse of this method's result:
        // true from the page means back was not handled here.
        return !handedOn.toBool();
    }
    if (m_root->canPop())
        return m_root->maybePop() == Navigator::PopAnswer::Popped;
    return false;
}

// QML callers cannot take exceptions: log and go on.
template<typename F> static void guarded(const char *what, F &&f)
{
    // Runs f at once, which is why callers may capture their arguments by reference. Exceptions
    // not derived from std::exception still pass through.
    try {
        f();
    } catch (const std::exception &e) {
        Log::warning(u"[Nav] "_s + QString::fromLatin1(what) + u" failed: "_s + QString::fromUtf8(e.what()));
    }
}

void MerlowaveApp::pushModal(const QString &name, const QVariant &arguments)
{
    guarded("pushModal", [&] { AppNav::pushModal(name, arguments); });
}

void MerlowaveApp::pushInTab(const QString &name, int navId, const QVariant &arguments, bool fromMaster)
{
    guarded("pushInTab", [&] { AppNav::pushInTab(name, navId, arguments, fromMaster); });
}

void MerlowaveApp::openWebView(const QString &title, const QUrl &url, bool rootLevel)
{
    AppNav::openWebView(title, url, rootLevel);
}

void MerlowaveApp::openDictionarySettings()
{
    AppNav::openDictionarySettings();
}

void MerlowaveApp::openReview()
{
    guarded("openReview", [] { AppNav::openReview(); });
}

void MerlowaveApp::openNowPlaying()
{
    AppNav::openNowPlaying();
}

void MerlowaveApp::openFollowedShows()
{
    guarded("openFollowedShows", [] { AppNav::openFollowedShows(); });
}

void MerlowaveApp::copyToClipboard(const QString &text)
{
    if (auto *clip = QGuiApplication::clipboard())
        clip->setText(text);
}
