/*
 * Turns a version policy into action: a forced update replaces the root stack, an optional one
 * raises a prompt, and openUpdate() hands the user to an installer or a download address. Policies
 * arrive from the start-up, resume and manual checks and from the API client's upgrade hook, and
 * all lead to the same two page and prompt helpers. Those helpers drop repeated requests, so
 * overlapping sources do no harm. The coroutines may outlive the controller, so each holds a
 * QPointer to it and tests that after an await before touching members.
 */
#include "app_version_controller.h"

#include "channel_names.h"
#include "method_channel.h"
#include "services/api/api_client.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "services/window/channel_call.h"

#include <QCoroSignal>
#include <QTimer>

using namespace Qt::StringLiterals;

// The check and the store are used later without null tests, so both must be given and outlive the
// controller; the Ui callbacks are mostly optional.
AppVersionController::AppVersionController(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_check(deps.check)
    , m_store(deps.store)
    , m_channel(deps.channel)
    , m_urls(std::move(deps.urls))
    , m_openUrl(std::move(deps.openUrl))
    , m_ui(std::move(deps.ui))
{
    if (deps.messenger)
        m_updater = new MethodChannel(deps.messenger, ChannelNames::sparkle, ChannelSide::Library, this);
}

AppVersionController::~AppVersionController()
{
    // The client may be destroyed first, in which case the QPointer is null and there is no hook
    // to remove.
    if (m_api)
        m_api->clearUpgradeHook(this);
}

void AppVersionController::onInit(ApiClient *api)
{
    m_api = api;
    if (!api)
        return;
    QPointer<AppVersionController> self(this);
    api->setUpgradeHook(this, [self](const QJsonObject &data) {
        if (self)
            self->handleUpgradePayload(data);
    });
}

QString AppVersionController::currentRoute() const
{
    return m_ui.currentRoute ? m_ui.currentRoute() : QString();
}

void AppVersionController::setBootstrapping(bool v)
{
    if (m_bootstrapping == v)
        return;
    m_bootstrapping = v;
    Q_EMIT isBootstrappingChanged();
}

void AppVersionController::setOpening(bool v)
{
    if (m_opening == v)
        return;
    m_opening = v;
    Q_EMIT isOpeningUpdateChanged();
}

void AppVersionController::setCheckingManually(bool v)
{
    if (m_checkingManually == v)
        return;
    m_checkingManually = v;
    Q_EMIT isCheckingManuallyChanged();
}

QCoro::Task<> AppVersionController::bootstrap()
{
    QPointer<AppVersionController> self(this);
    // The state moves to Running before the first suspension, so a second caller cannot start
    // another check.
    if (m_startup == Startup::NotStarted) {
        m_startup = Startup::Running;
        setBootstrapping(true);
        const auto p = co_await m_check->resolvePolicyForOpen(u"startup"_s);
        if (!self)
            co_return;
        setBootstrapping(false);
        // Done must be set before the signal, because waiting callers may resume inside the emit
        // and read the state.
        m_startup = Startup::Done;
        Q_EMIT startupCheckFinished();
        if (p && p->isForce())
            goToForceUpgradePage();
        else if (p && p->isOptional())
            scheduleOptionalPrompt(*p);
        co_return;
    }
    // Waiting is right only while Running: once Done, the signal has already fired and the await
    // would never end.
    if (m_startup == Startup::Running) {
        co_await qCoro(this, &AppVersionController::startupCheckFinished);
        if (!self)
            co_return;
    }
    // Again at "/" (a lifted block, a refused restart): act on what is known, no new check.
    const auto p = m_check->policy();
    if (p && p->isForce())
        goToForceUpgradePage();
    else if (p && p->isOptional())
        scheduleOptionalPrompt(*p);
}

QCoro::Task<> AppVersionController::handleAppResumed()
{
    if (m_startup != Startup::Done)
        co_return;
    QPointer<AppVersionController> self(this);
    const auto p = co_await m_check->resolvePolicyForOpen(u"resume"_s);
    if (!self)
        co_return;
    if (p && p->isForce()) {
        goToForceUpgradePage();
        co_return;
    }
    // Reached only with a policy that does not force. When the check returns none, the blocking
    // page stays.
    if (p && currentRoute() == QLatin1String(forceRoute)) {
        // The block was lifted (or a 426 policy no longer applies): start over.
        m_ui.replaceStack(u"/"_s);
        co_return;
    }
    if (p && p->isOptional())
        showOptionalPrompt(*p, false);
}

void AppVersionController::handleUpgradePayload(const QJsonObject &data)
{
    // Whatever its status: a request was refused with 426, so this build cannot go on.
    if (m_check->adoptUpgradePayload(data))
        goToForceUpgradePage();
}

void AppVersionController::goToForceUpgradePage()
{
    // Several checks can report the same force policy; without this test the page would be rebuilt
    // under the user.
    if (currentRoute() == QLatin1String(forceRoute))
        return;
    // The prompt is closed first so that it does not stay above the blocking page.
    closeOptionalPrompt();
    if (m_ui.replaceStack)
        m_ui.replaceStack(QString::fromLatin1(forceRoute));
}

void AppVersionController::scheduleOptionalPrompt(const AppVersionPolicy &policy)
{
    QPointer<AppVersionController> self(this);
    // A zero delay shows the prompt in a later event loop pass, after the current call has
    // unwound. The policy is captured by value since the caller's reference may be gone by then.
    QTimer::singleShot(0, this, [self, policy] {
        if (self)
            self->showOptionalPrompt(policy, false);
    });
}

void AppVersionController::showOptionalPrompt(const AppVersionPolicy &policy, bool ignoreDismissed)
{
    if (!policy.isOptional() || m_promptShowing)
        return;
    // The store keeps the highest build the user has waved away: with 120 stored, build 120 stays
    // quiet and 121 prompts again. A missing key reads as 0. A manual check ignores this.
    const qint64 dismissed = qint64(m_store->number(QString::fromLatin1(dismissedBuildKey), 0));
    if (!ignoreDismissed && dismissed >= policy.latestBuild)
        return;
    // Set before showPrompt, which may call promptEnded() at once when no dialog opens; set
    // afterwards, the flag would stay true and block later prompts.
    m_promptShowing = true;
    m_promptTitle = policy.title;
    m_promptMessage = policy.message;
    Q_EMIT promptShowingChanged();
    if (m_ui.showPrompt)
        m_ui.showPrompt(this, policy.title, policy.message);
}

void AppVersionController::closeOptionalPrompt()
{
    // Leaves m_promptShowing alone; it is cleared when the dialog reports its end through
    // promptEnded().
    if (m_promptShowing && m_ui.closePrompt)
        m_ui.closePrompt();
}

void AppVersionController::promptEnded()
{
    if (!m_promptShowing)
        return;
    m_promptShowing = false;
    Q_EMIT promptShowingChanged();
}

void AppVersionController::dismissOptionalUpdate()
{
    if (const auto p = m_check->policy())
        m_store->setValue(QString::fromLatin1(dismissedBuildKey), double(p->latestBuild));
    closeOptionalPrompt();
}

void AppVersionController::updateNowFromPrompt()
{
    closeOptionalPrompt();
    requestOpenUpdate();
}

void AppVersionController::requestOpenUpdate()
{
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its task object.
    openUpdate();
}

void AppVersionController::requestManualCheck()
{
    checkUpdateManually();
}

QCoro::Task<> AppVersionController::checkUpdateManually()
{
    if (m_checkingManually)
        co_return;
    setCheckingManually(true);
    QPointer<AppVersionController> self(this);
    std::optional<AppVersionPolicy> r;
    bool failed = false;
    try {
        // Failures are caught here and only noted, so that the check that the controller still
        // exists comes before any notice.
        r = co_await m_check->bootstrapBackend(u"manual"_s, false);
    } catch (const std::exception &e) {
        failed = true;
        Log::warning(u"Manual app version check failed: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        failed = true;
        Log::warning(u"Manual app version check failed"_s);
    }
    if (!self)
        co_return;
    const QString title = u"settings.checkUpdate"_s;
    if (failed) {
        if (m_ui.notice)
            m_ui.notice(title, u"settings.checkUpdate.failed"_s);
    } else if (!r || r->status == u"none") {
        if (m_ui.notice)
            m_ui.notice(title, u"settings.checkUpdate.latest"_s);
    } else if (r->isForce()) {
        goToForceUpgradePage();
    } else if (r->isOptional()) {
        // The user asked, so an earlier dismissal is overridden.
        showOptionalPrompt(*r, true);
    }
    setCheckingManually(false);
}

QCoro::Task<> AppVersionController::openUpdate()
{
    if (m_opening)
        co_return;
    // Blocks a second click while the update is being opened; every later exit with a living
    // controller resets it.
    setOpening(true);
    QPointer<AppVersionController> self(this);
    if (m_channel.trimmed().toLower() == u"dmg") {
        const MethodResult reply = co_await ChannelCall::invoke(m_updater, u"checkForUpdates"_s);
        if (!self)
            co_return;
        // Only a true reply means the updater took over. A false reply or an error falls through
        // to the download addresses.
        if (reply.isSuccess() && reply.value.toBool()) {
            setOpening(false);
            co_return;
        }
        if (!reply.isSuccess())
            Log::warning(u"Sparkle update check failed"_s);
    }
    const QStringList urls = UpdateUrls::candidates(m_channel, m_check->policy(), m_urls);
    for (const QString &text : urls) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            continue;
        if (!UpdateUrls::isOpenable(url)) {
            // Only https leaves the app; a store deep link or a plain http address does not.
            Log::warning(u"[AppVersion] update address ignored (not https): "_s + text);
            continue;
        }
        // The first address that opens ends the search; a refused one is logged and the next is
        // tried.
        if (m_openUrl && m_openUrl(url)) {
            setOpening(false);
            co_return;
        }
        Log::warning(u"Open update url failed: "_s + text);
    }
    if (m_ui.notice)
        m_ui.notice(u"settings.checkUpdate"_s, u"upgrade.openStoreFailed"_s);
    setOpening(false);
}
