/*
 * Runs the three tabs of the main shell, each with its own nested navigator, and decides what
 * taps, search and back do. A tab has a navId from 1 to 3 and an index one lower, and the code
 * converts between the two throughout. Requests come in through the invokable methods or
 * ShellHooks and end in a new index or a push or pop on a navigator. Navigator signals then return
 * through observe(), which records the top route and updates the tab bar and player. The hooks and
 * registry entries point at this object, so its destructor has to take them back.
 */
#include "main_shell_controller.h"

#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "services/logger/log.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"

#include <QCoreApplication>

#include <QFutureWatcher>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

using namespace Qt::StringLiterals;

// Anything but a map opens the first tab. Only numeric types are read, so the string "2" leaves
// navId at 0. The last line keeps the result usable as an index into m_navs.
int MainShellController::initialIndexFor(const QVariant &rootArguments)
{
    if (rootArguments.typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant id = rootArguments.toMap().value(u"initialNavId"_s);
    int navId = 0;
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        navId = id.toInt();
        break;
    case QMetaType::Double: {
        // QML hands integers over as numbers.
        const double d = id.toDouble();
        // A whole number survives the trip through int: 2.0 gives navId 2. With 2.5 the cast gives
        // 2, the comparison fails and navId stays 0.
        if (d == double(int(d)))
            navId = int(d);
        break;
    }
    default:
        break;
    }
    return NavIds::indexOf(navId) >= 0 ? NavIds::indexOf(navId) : 0;
}

MainShellController::MainShellController(
    const QVariant &rootArguments, MainShellServices services, WindowMetrics *metrics, QObject *parent)
    : QObject(parent)
    , m_visibility(services.visibility)
    , m_expansion(services.expansion)
    , m_metrics(metrics)
    , m_minorModeShouldPrompt(std::move(services.minorModeShouldPrompt))
    , m_startupNoticesDone(std::move(services.startupNoticesDone))
{
    Q_ASSERT(m_visibility && m_expansion);
    m_currentIndex = initialIndexFor(rootArguments);

    Navigator *root = AppNav::rootNavigator();
    for (int navId = 1; navId <= 3; ++navId) {
        auto *nav = new Navigator(u"shell nested nav "_s + QString::number(navId), this);
        nav->setRootForDrops(root);
        nav->setRouteGenerator([this, navId](const QString &name, const QVariant &args) {
            return generateTabRoute(navId, name, args);
        });
        m_navs[size_t(navId - 1)] = nav;
        // Observed before the first push further down, so that this push already fills
        // m_topRoutes.
        observe(navId, nav);
        NestedNavigatorRegistry::put(navId, nav);
    }

    // The callbacks capture this shell, so they must not outlive it; the destructor clears them.
    ShellHooks::switchTab.set(this, [this](int navId) { switchTabForNav(navId); });
    ShellHooks::currentNavId.set(this, [this] { return currentNavId(); });
    ShellHooks::paneContext.set(this, [] { return AppNav::shellPaneContext(); });
    ShellHooks::openSearch.set(this, [this] { openSearch(); });
    ShellHooks::openAbout.set(this, [this] { openAboutFromMenu(); });

    // topShow depends on three things: the routes, the current tab and the registered show
    // controllers. Each of them has to trigger the signal, or QML bindings would keep an old
    // controller.
    connect(this, &MainShellController::topRoutesChanged, this, &MainShellController::topShowChanged);
    connect(this, &MainShellController::currentIndexChanged, this, &MainShellController::topShowChanged);
    connect(ShowDetailRegistry::instance(), &ShowDetailRegistry::changed, this,
        &MainShellController::topShowChanged);

    // Each navigator starts at "/", its tab root.
    for (auto *nav : m_navs)
        nav->pushNamed(u"/"_s);

    if (m_metrics) {
        // The last value is kept so that wideChanged goes out only when the width class flips, not
        // on each change of the metrics.
        m_lastWide = isWide();
        connect(m_metrics, &WindowMetrics::changed, this, [this] {
            if (isWide() != m_lastWide) {
                m_lastWide = isWide();
                Q_EMIT wideChanged();
            }
        });
    }
}

MainShellController::~MainShellController()
{
    // Another shell may have set the hooks since, and then they must stay. The check on switchTab
    // stands for the four hooks cleared here; openAbout is checked by itself.
    if (ShellHooks::switchTab.heldBy(this)) {
        ShellHooks::switchTab.clear();
        ShellHooks::currentNavId.clear();
        ShellHooks::openSearch.clear();
        ShellHooks::paneContext.clear();
    }
    if (ShellHooks::openAbout.heldBy(this))
        ShellHooks::openAbout.clear();
    // The navigators are children of this object and are deleted after this body, so their
    // registry entries go first.
    for (int navId = 1; navId <= 3; ++navId)
        NestedNavigatorRegistry::removeIfHeld(navId, m_navs[size_t(navId - 1)]);
}

bool MainShellController::isWide() const
{
    return m_metrics ? m_metrics->isWide() : AppNav::isWide();
}

Navigator *MainShellController::navigator(int navId) const
{
    const int i = NavIds::indexOf(navId);
    return i >= 0 ? m_navs[size_t(i)] : nullptr;
}

NavRoute *MainShellController::topRoute(int navId) const
{
    const int i = NavIds::indexOf(navId);
    return i >= 0 ? m_topRoutes[size_t(i)].data() : nullptr;
}

QStringList MainShellController::topRouteNames() const
{
    QStringList out;
    for (const auto &r : m_topRoutes)
        out << (r ? r->name() : QString());
    return out;
}

void MainShellController::setSettingsTabRoot(QObject *root)
{
    if (m_settingsTabRoot == root)
        return;
    m_settingsTabRoot = root;
    Q_EMIT settingsTabRootChanged();
}

// Keeps m_topRoutes in step with one navigator. The slot is navId - 1, so navId must be 1 to 3. In
// the popped signal the second route is the one uncovered, which becomes the new top.
void MainShellController::observe(int navId, Navigator *nav)
{
    const size_t i = size_t(navId - 1);
    connect(nav, &Navigator::pushed, this, [this, i, navId](NavRoute *route, NavRoute *previous) {
        m_topRoutes[i] = route;
        // The first push of a navigator has no previous route and leaves the tab bar alone. This
        // matters for the pushes of "/" in the constructor, which change nothing the user has
        // scrolled.
        if (previous && m_visibility)
            m_visibility->reset();
        onTopRouteChanged(navId);
    });
    connect(nav, &Navigator::replaced, this, [this, i, navId](NavRoute *route, NavRoute *) {
        m_topRoutes[i] = route;
        onTopRouteChanged(navId);
    });
    connect(nav, &Navigator::popped, this, [this, i, navId](NavRoute *, NavRoute *previous) {
        m_topRoutes[i] = previous;
        if (m_visibility)
            m_visibility->reset();
        onTopRouteChanged(navId);
    });
}

void MainShellController::onTopRouteChanged(int navId)
{
    Q_EMIT topRoutesChanged();
    // Any tab's change counts, not only the current one's.
    if (!m_expansion || !m_expansion->expanded())
        return;
    // A tab with no top route counts like a page that does not keep the player open: the player
    // collapses.
    NavRoute *top = topRoute(navId);
    if (!top || !TabRoutes::keepsPlayerExpanded(top->name()))
        m_expansion->collapse();
}

// A name found in the tab's table gives a sliding page; any other name, "/" among them if the
// table lacks it, gives the tab root without a transition. The caller receives a new route without
// a parent.
NavRoute *MainShellController::generateTabRoute(int navId, const QString &name, const QVariant &arguments)
{
    if (const auto spec = TabRoutes::find(navId, name)) {
        auto *route = new NavRoute(name, arguments);
        route->setPageUrl(PageUrls::resolve(spec->page));
        route->setTransition(NavRoute::Transition::Slide);
        // pageName is the file name without its last four characters, so a page "a/ShowPage.qml"
        // gives "ShowPage". The file name must therefore have at least four characters.
        route->setPageProperties({ { u"argument"_s, TabRoutes::readArgument(spec->argument, arguments) },
            { u"navId"_s, navId }, { u"pageName"_s, spec->page.section(u'/', -1).chopped(4) } });
        return route;
    }
    auto *route = new NavRoute(name, arguments);
    route->setForm(NavRoute::Form::TabRoot);
    route->setTransition(NavRoute::Transition::None);
    route->setPageUrl(ShellPages::tabRootHost());
    route->setPageProperties({ { u"navId"_s, navId } });
    return route;
}

// Does no range check. Callers pass 0 to 2, because currentNestedNavigator() uses the index
// directly on m_navs.
void MainShellController::setCurrentIndex(int index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
}

// Unlike onTabSelected, a request for the current tab does nothing here: it neither pops pages nor
// scrolls. An unknown navId is ignored too.
void MainShellController::switchTabForNav(int navId)
{
    const int index = NavIds::indexOf(navId);
    if (index < 0 || index == m_currentIndex)
        return;
    m_visibility->reset();
    m_expansion->collapse();
    setCurrentIndex(index);
}

// A tap on another tab switches to it. A tap on the current tab takes one step at a time: the
// first returns to the tab root, and only a further tap there scrolls to the top.
void MainShellController::onTabSelected(int index)
{
    if (index < 0 || index > 2)
        return;
    if (index != m_currentIndex) {
        m_visibility->reset();
        m_expansion->collapse();
        setCurrentIndex(index);
        return;
    }
    Navigator *nav = m_navs[size_t(index)];
    if (nav->canPop()) {
        nav->popToFirst();
        return;
    }
    // The settings root scrolls itself through its own scrollToTop. As long as none is registered,
    // the tab falls through to the list last scrolled, like the other tabs.
    if (index == 2 && m_settingsTabRoot) {
        QMetaObject::invokeMethod(m_settingsTabRoot, "scrollToTop");
        return;
    }
    m_visibility->scrollToTop();
}

// Picks the search by the page on top. A search page already open gets the focus again instead of
// a second copy, and a show page whose controller has its show searches within that show.
// Everything else, including a show that has not loaded, opens the general search.
void MainShellController::openSearch()
{
    const int navId = currentNavId();
    NavRoute *top = topRoute(navId);
    const QString name = top ? top->name() : QString();
    if (name == u"/search" || name == u"/show/episode-search") {
        if (ShellHooks::refocusSearch)
            ShellHooks::refocusSearch.fn();
        return;
    }
    if (name == u"/show") {
        ShowDetailController *c = ShowDetailRegistry::instance()->controllerFor(top);
        if (c && c->hasShow()) {
            // The controller travels twice, as argument and as payload. The payload is set only
            // once the push has returned, so topEpisodeSearchShow() falls back to the argument for
            // a read before that.
            if (NavRoute *r
                = AppNav::pushInTab(u"/show/episode-search"_s, navId, QVariant::fromValue<QObject *>(c)))
                r->setPayload(c);
            return;
        }
    }
    AppNav::pushInTab(u"/search"_s, navId);
}

QObject *MainShellController::topShow() const
{
    NavRoute *top = topRoute(currentNavId());
    if (!top || top->name() != u"/show")
        return nullptr;
    return ShowDetailRegistry::instance()->controllerFor(top);
}

QObject *MainShellController::topEpisodeSearchShow() const
{
    NavRoute *top = topRoute(currentNavId());
    if (!top || top->name() != u"/show/episode-search")
        return nullptr;
    if (QObject *payload = top->payload())
        return payload;
    return top->arguments().value<QObject *>();
}

void MainShellController::openAboutFromMenu()
{
    // Sets the index directly instead of through switchTabForNav, which would do nothing more than
    // this when settings is already current.
    setCurrentIndex(2);
    AppNav::pushInTab(u"/about"_s, NavIds::settings, {}, true);
}

// Undoes one layer per call: first the expanded player, then a page of the current tab, and only
// then the platform's back. A pop that already happened needs nothing more.
bool MainShellController::onPopInvoked(bool didPop)
{
    if (didPop)
        return false;
    if (m_expansion->expanded()) {
        m_expansion->collapse();
        return false;
    }
    Navigator *nav = currentNestedNavigator();
    if (nav && nav->canPop()) {
        // The page on top may refuse (a sign-in that runs): then nothing happens.
        nav->maybePop();
        return false;
    }
    Q_EMIT systemBackRequested();
    return true;
}

Navigator *MainShellController::currentNestedNavigator() const
{
    return m_navs[size_t(m_currentIndex)];
}

void MainShellController::afterFirstFrame()
{
    if (m_minorPromptShown)
        return;
    // Set before anything is checked, so the question is asked once per shell, even if the answer
    // is that no prompt is due.
    m_minorPromptShown = true;
    const QFuture<void> notices = m_startupNoticesDone ? m_startupNoticesDone() : QFuture<void>();
    if (!m_startupNoticesDone || notices.isFinished()) {
        promptMinorModeIfDue();
        return;
    }
    // One modal at a time: an account notice of the start is answered first.
    auto *watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so a future that finishes in between is not missed. The watcher
    // belongs to the shell, so no prompt comes after the shell is gone.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        promptMinorModeIfDue();
    });
    watcher->setFuture(notices);
}

void MainShellController::watchForShownFrame(QQuickItem *item)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window) {
        // Goes through the event loop, so the caller never gets the signal from inside its own
        // call.
        QTimer::singleShot(0, this, &MainShellController::markShown);
        return;
    }
    // The first frame drawn from the scene as it is now: the one after the next sync (frames in
    // between may still show the scene before). Both signals come from the render thread.
    connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this, window] {
            // Connecting only now skips swaps of frames synchronized earlier. The connection is
            // queued because markShown must run on the shell's thread, and single-shot so that
            // later frames do not report again.
            connect(window, &QQuickWindow::frameSwapped, this, &MainShellController::markShown,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
}

// shownChanged goes out once in the shell's life, while shownOnScreen answers each watch, so a
// later caller still gets its signal.
void MainShellController::markShown()
{
    if (!m_shown) {
        m_shown = true;
        Q_EMIT shownChanged();
    }
    Q_EMIT shownOnScreen();
}

void MainShellController::promptMinorModeIfDue()
{
    if (m_minorModeShouldPrompt && m_minorModeShouldPrompt())
        Q_EMIT minorModePromptRequested();
}
