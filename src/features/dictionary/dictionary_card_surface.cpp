/*
 * Connects the dictionary card's page to the app's navigation. forApp builds the callbacks a
 * presenter runs on; its showCard pushes a route carrying a card model and a
 * DictionaryCardActions, then waits for the string the route ends with. The actions object turns
 * calls from the page into work outside the card: it opens a bracket on the controller, so that
 * sound stays quiet, and then runs the matching hook. Its coroutines hold QPointers and copies,
 * because the card, the actions or the controller may be destroyed while another page is open.
 */
#include "features/dictionary/dictionary_card_surface.h"

#include "features/dictionary/dictionary_card_content.h"
#include "features/dictionary/dictionary_controller.h"
#include "services/logger/log.h"
#include "shell/fold/fold_state.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/shell_hooks.h"

#include <QCoroSignal>
#include <QDesktopServices>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

// The route's result once it left its navigator; a route gone without one counts as closed.
QCoro::Task<QVariant> routeResult(QPointer<NavRoute> route)
{
    if (!route)
        co_return QVariant();
    // Checked before waiting: a route that has already completed will not emit the signal again,
    // so the wait below would not end.
    if (route->isCompleted())
        co_return route->result();
    auto result = co_await qCoro(route.data(), &NavRoute::completed);
    co_return result;
}

} // namespace

DictionaryCardActions::DictionaryCardActions(
    DictionaryController *controller, std::function<void()> onExplain, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_onExplain(std::move(onExplain))
    , m_hooks(std::move(hooks))
{ }

void DictionaryCardActions::explain()
{
    if (!m_onExplain)
        return;
    // The bracket opens before the close request. If closing leads to the controller's endLookup,
    // that call then sees an external lookup in progress and leaves paused playback for
    // endExternalLookup to resume.
    if (m_controller)
        m_controller->beginExternalLookup();
    Q_EMIT closeRequested(QString());
    try {
        m_onExplain();
    } catch (const std::exception &e) {
        Log::warning(u"[Dict] explanation failed: "_s + QString::fromUtf8(e.what()));
    }
    // The callback gives no completion: the bracket ends once it returned.
    if (m_controller)
        m_controller->endExternalLookup();
}

void DictionaryCardActions::openExternal(const QString &which, const QString &word)
{
    if (word.trimmed().isEmpty())
        return;
    // Anything other than "youdao" selects iciba; there is no error for an unknown value.
    const bool youdao = which == u"youdao";
    const QUrl url = youdao ? DictionaryCardContent::youdaoUrl(word) : DictionaryCardContent::icibaUrl(word);
    const QString title = QString::fromUtf8(
        youdao ? DictionaryCardContent::youdaoTitle() : DictionaryCardContent::icibaTitle());
    if (m_controller)
        m_controller->beginExternalLookup();
    Q_EMIT closeRequested(QString());
    // The lambda captures nothing and takes its data as parameters, since those are copied into
    // the coroutine frame. Captures would live in the temporary closure, which is gone once this
    // statement ends, while the page may still be open.
    [](QPointer<DictionaryController> controller, std::function<QCoro::Task<>(QString, QUrl)> open,
        QString title, QUrl url) -> QCoro::Task<> {
        try {
            if (open)
                co_await open(title, url);
        } catch (const std::exception &e) {
            Log::warning(u"[Dict] outside dictionary failed: "_s + QString::fromUtf8(e.what()));
        }
        // Reached after a normal close, a caught exception or an empty hook alike, so the
        // controller does not stay in the external lookup state.
        if (controller)
            controller->endExternalLookup();
    }(m_controller, m_hooks.openWebPage, title, url);
}

void DictionaryCardActions::openSettings()
{
    [](QPointer<DictionaryCardActions> self, QPointer<DictionaryController> controller) -> QCoro::Task<> {
        if (!self || !controller)
            co_return;
        co_await controller->beginSettings();
        // Stopping the audio can suspend, and the card may be closed in that time. The settings
        // are then not opened and the bracket is undone.
        if (!self || !self->m_cardShown) {
            if (controller)
                controller->endSettings();
            co_return;
        }
        if (self->m_hooks.settingsInPane && self->m_hooks.settingsInPane()) {
            // The presenter opens the page in the pane and shows the card again.
            Q_EMIT self->closeRequested(QString::fromLatin1(dictionaryCardSettingsResult));
            // Leaves without endSettings, so the controller still counts the settings as open when
            // the card closes with this result.
            co_return;
        }
        // Copied into the coroutine frame, so the function stays alive if the actions object is
        // deleted while the settings page is open.
        std::function<QCoro::Task<>()> push = self->m_hooks.pushSettings;
        try {
            if (push)
                co_await push();
        } catch (const std::exception &e) {
            Log::warning(u"[Dict] dictionary settings failed: "_s + QString::fromUtf8(e.what()));
        }
        if (controller)
            controller->endSettings();
    }(this, m_controller);
}

void DictionaryCardActions::openMdictLink(const QString &title, const QString &url)
{
    const QUrl target(url, QUrl::StrictMode);
    const bool web = target.isValid() && (target.scheme() == u"http"_s || target.scheme() == u"https"_s)
        && !target.host().isEmpty();
    if (m_mdictLinkOpen || !web || !m_hooks.openMdictLink || (m_hooks.minorMode && m_hooks.minorMode()))
        return;
    // Set before the coroutine starts, so a second tap is ignored even while beginSettings is
    // still stopping the audio.
    m_mdictLinkOpen = true;
    [](QPointer<DictionaryCardActions> self, QPointer<DictionaryController> controller,
        std::function<QCoro::Task<>(QString, QUrl)> open, QString title, QUrl url) -> QCoro::Task<> {
        // The bracket stops MDict sound and pronunciation while the page is on screen.
        if (controller)
            co_await controller->beginSettings();
        try {
            co_await open(title, url);
        } catch (const std::exception &e) {
            Log::warning(u"[Dict] MDict link failed: "_s + QString::fromUtf8(e.what()));
        }
        if (controller)
            controller->endSettings();
        // Also reached when opening failed, which lets the card open another link.
        if (self)
            self->m_mdictLinkOpen = false;
    }(this, m_controller, m_hooks.openMdictLink, title, target);
}

namespace DictionaryCardSurface {

QVariantMap pageProperties(
    const DictionaryCardShowing &showing, DictionaryController *controller, QObject *actions, QObject *card)
{
    QVariantMap p {
        { u"controller"_s, QVariant::fromValue<QObject *>(controller) },
        { u"actions"_s, QVariant::fromValue<QObject *>(actions) },
        { u"card"_s, QVariant::fromValue<QObject *>(card) },
        { u"floating"_s, showing.floating() },
        { u"allowAddVocab"_s, showing.allowAddVocab },
    };
    // The geometry keys exist only for a popover; without one the map carries no position or size
    // at all.
    if (const auto &pop = showing.popover) {
        p.insert(u"cardLeft"_s, pop->left);
        p.insert(u"cardWidth"_s, pop->width);
        p.insert(u"below"_s, pop->below);
        p.insert(u"maxHeight"_s, pop->maxHeight);
        p.insert(u"cardTop"_s, pop->top);
        p.insert(u"bottomInset"_s, pop->bottomInset);
    }
    return p;
}

DictionaryPresenter::Surface forApp(DictionaryController *controllerObject,
    std::function<QCoro::Task<bool>()> ensureLogin, CardServices services)
{
    QPointer<DictionaryController> controller(controllerObject);
    DictionaryPresenter::Surface s;
    s.ensureLogin = std::move(ensureLogin);
    // An item that exists but is in no window counts as not mounted. For a context that is not a
    // QQuickItem, being non-null is enough.
    s.mounted = [](QObject *context) {
        if (auto *item = qobject_cast<QQuickItem *>(context))
            return item->window() != nullptr;
        return context != nullptr;
    };
    s.windowSize = []() -> QSizeF {
        Navigator *root = AppNav::rootNavigator();
        auto *item = root ? qobject_cast<QQuickItem *>(root->view()) : nullptr;
        if (item && item->window())
            return item->window()->size();
        // A default QSizeF is invalid, with width and height of -1, which differs from a real
        // window of size 0.
        return {};
    };
    s.foldOpen = [] { return DictionaryCardGeometry::foldAllowsPopover(FoldScope::instance()->state()); };
    // The captures belong to the stored function object and not to the coroutine frame, so they
    // are read only before the co_await at the end. Keep it so, or copy what is needed into locals
    // first.
    s.showCard = [controller, services](DictionaryCardShowing showing) -> QCoro::Task<QString> {
        Navigator *root = AppNav::rootNavigator();
        if (!root || !controller)
            co_return QString();
        auto *route = new NavRoute(u"dictionary-card"_s);
        DictionaryCardActions::Hooks hooks;
        hooks.openWebPage = [](QString title, QUrl url) -> QCoro::Task<> {
            co_await routeResult(AppNav::openWebView(title, url));
        };
        hooks.settingsInPane = [] { return AppNav::isWide() && AppNav::shellPaneContext() != nullptr; };
        hooks.pushSettings
            = []() -> QCoro::Task<> { co_await routeResult(AppNav::openDictionarySettings()); };
        hooks.openMdictLink = [](QString title, QUrl url) -> QCoro::Task<> {
            // The in-app web page where the app has one, else the system browser.
            if (QFile::exists(u":/Merlowave/features/webview/ZuWebViewPage.qml"_s)) {
                co_await routeResult(AppNav::openWebView(title, url, true));
                co_return;
            }
            // The call returns once the address is handed over, so with the system browser the
            // hook completes at once and does not wait for the page to close.
            QDesktopServices::openUrl(url);
        };
        hooks.minorMode = services.minorMode;
        // The actions outlive the card's route: an outside page is still open after it.
        auto *actions = new DictionaryCardActions(controller, showing.onExplain, hooks, controller);
        // cardClosed runs before the deferred delete, so an openSettings call that resumes between
        // the two finds the card gone. Using actions as the context drops the connection if the
        // controller deletes its child first.
        QObject::connect(route, &QObject::destroyed, actions, [actions] {
            actions->cardClosed();
            actions->deleteLater();
        });
        DictionaryCardModel::Options options;
        options.settings = services.settings;
        options.localDict = services.localDict;
        options.glimraHost = services.glimraHost;
        options.minorMode = services.minorMode;
        options.mdictService = services.mdictService;
        options.allowAddVocab = showing.allowAddVocab;
        options.canExplain = bool(showing.onExplain);
        // The route is the parent, so the model is destroyed with the route, unlike the actions,
        // which belong to the controller.
        auto *card = new DictionaryCardModel(controller, options, route);
        // The notifier is known only as a QObject, so the connection uses signal names matched at
        // run time; renaming either signal would break it without a compile error.
        if (services.minorModeNotifier)
            QObject::connect(services.minorModeNotifier, SIGNAL(isEnabledChanged()), card, SIGNAL(changed()));
        route->setPageUrl(QUrl(QString::fromLatin1(pageUrl)));
        route->setPageProperties(pageProperties(showing, controller, actions, card));
        route->setForm(NavRoute::Form::Page);
        route->setTransition(NavRoute::Transition::None);
        route->setOpaque(false);
        route->setPayload(actions);
        const QVariant result = co_await routeResult(root->push(route));
        // A route that ended without a value gives an invalid QVariant, which turns into an empty
        // string, the same as a plain close.
        co_return result.toString();
    };
    s.currentTabNavId = []() -> std::optional<int> {
        if (ShellHooks::currentNavId)
            return ShellHooks::currentNavId.fn();
        return std::nullopt;
    };
    s.openDictionarySettings = []() -> QCoro::Task<> {
        QPointer<NavRoute> route = AppNav::openDictionarySettings();
        co_await routeResult(route);
    };
    return s;
}

} // namespace DictionaryCardSurface
