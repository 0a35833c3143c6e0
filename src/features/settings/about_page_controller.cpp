/*
 * Backs the About page with thin methods over an injected set of services, where a missing one
 * leads to a default value, no action or a notice. Developer settings are not cached: getters read
 * DevModeService, setters write to it, and its change signals come back as the single
 * devModeChanged. The reset and the environment switch are the long paths. Confirmation is
 * requested outside these methods, then a coroutine does the work and asks for a restart, with a
 * notice when the app has to be restarted by hand.
 */
#include "features/settings/about_page_controller.h"

#include "services/dev_mode/dev_mode_service.h"
#include "services/logger/log.h"

using namespace Qt::StringLiterals;

namespace {
constexpr int tapsToTrigger = 5;
}

AboutPageController::AboutPageController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (DevModeService *d = m_services.devMode) {
        // Any one of these signals makes QML read all the developer rows again. A new developer
        // setting needs its signal in this list, or its row keeps showing the old value.
        for (auto signal : { &DevModeService::enabledChanged, &DevModeService::chartStorefrontChanged,
                 &DevModeService::debugTokenChanged, &DevModeService::langTagEnabledChanged,
                 &DevModeService::daiTagEnabledChanged, &DevModeService::translateEpisodeEnabledChanged,
                 &DevModeService::audioProxyEnabledChanged, &DevModeService::queueSyncEnabledChanged })
            connect(d, signal, this, &AboutPageController::devModeChanged);
    }
}

bool AboutPageController::devModeOn() const
{
    return m_services.devMode && m_services.devMode->enabled();
}

QString AboutPageController::versionLabelKey() const
{
    return devModeOn() ? u"settings.about.versionFull"_s : u"settings.about.version"_s;
}

QString AboutPageController::chartStorefront() const
{
    return m_services.devMode ? m_services.devMode->chartStorefront() : QString();
}
bool AboutPageController::langTag() const
{
    return m_services.devMode && m_services.devMode->langTagEnabled();
}
bool AboutPageController::daiTag() const
{
    return m_services.devMode && m_services.devMode->daiTagEnabled();
}
bool AboutPageController::translateEpisode() const
{
    return m_services.devMode && m_services.devMode->translateEpisodeEnabled();
}
bool AboutPageController::audioProxy() const
{
    return m_services.devMode && m_services.devMode->audioProxyEnabled();
}
bool AboutPageController::queueSync() const
{
    return m_services.devMode && m_services.devMode->queueSyncEnabled();
}

QString AboutPageController::debugTokenLabelKey() const
{
    // Tells only whether a token is stored, never its text.
    return m_services.devMode && m_services.devMode->hasDebugToken() ? u"devMode.debugToken.set"_s
                                                                     : u"devMode.debugToken.unset"_s;
}

void AboutPageController::tapVersion()
{
    ++m_versionTaps;
    // The count is back at 0 before tapsChanged goes out, so QML reads 1, 2, 3, 4, 0 over five
    // taps, and five more switch the mode again. It also restarts when there is no developer mode
    // service.
    if (m_versionTaps >= tapsToTrigger) {
        m_versionTaps = 0;
        if (m_services.devMode) {
            const bool on = m_services.devMode->toggle();
            notify(u"settings.about"_s, on ? u"devMode.enabled"_s : u"devMode.disabled"_s, 2000);
        }
    }
    Q_EMIT tapsChanged();
}

void AboutPageController::tapAppName()
{
    // Taps during a running reset are not counted, so they offer no second confirmation.
    if (m_resetRunning)
        return;
    ++m_appNameTaps;
    if (m_appNameTaps >= tapsToTrigger) {
        m_appNameTaps = 0;
        // The count has already restarted, so after the blocked notice it takes five more taps to
        // ask again. An unset minorModeOn counts as off.
        if (m_services.minorModeOn && m_services.minorModeOn())
            notify(u"reset.title"_s, u"reset.minorModeBlocked"_s, 3000);
        else
            Q_EMIT resetConfirmRequested();
    }
    Q_EMIT tapsChanged();
}

void AboutPageController::performReset()
{
    // A QCoro task starts at once and runs on after its handle is dropped, so this returns without
    // waiting for the reset to end.
    runReset();
}

QCoro::Task<> AboutPageController::runReset()
{
    if (m_resetRunning)
        co_return;
    QPointer<AboutPageController> self(this);
    // Copied into the coroutine before it first suspends: the page may close while the reset runs,
    // and the restart must still follow.
    const auto restart = m_services.restart;
    const auto notifyFn = m_services.notify;
    // Set before the first co_await, so a second call made meanwhile returns at the check above.
    m_resetRunning = true;
    Q_EMIT resetRunningChanged();
    Log::info(u"App reset requested from about app name"_s);
    QString failure;
    bool restarted = false;
    try {
        // Thrown inside the try so that a missing service ends in the same log line and notice as
        // a reset that failed.
        if (!m_services.resetAll)
            throw std::runtime_error("no reset service");
        co_await m_services.resetAll();
        Log::info(u"App reset done, restarting"_s);
        restarted = restart && co_await restart();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        Log::warning(u"App reset failed: "_s + failure);
    }
    // m_resetRunning stays true on this path, so taps on the app name remain ignored until the
    // end.
    if (restarted)
        co_return; // the process ends
    // The controller may have been destroyed during either co_await; members are off limits until
    // this check has passed.
    if (!self)
        co_return;
    m_resetRunning = false;
    Q_EMIT resetRunningChanged();
    // A null failure means that nothing was thrown: the reset is done and just the restart did not
    // happen, so the user is asked to do it. An exception from the reset or the restart gives the
    // failed notice.
    if (notifyFn)
        notifyFn(u"reset.title"_s, failure.isNull() ? u"reset.manualRestart"_s : u"reset.failed"_s, 3000);
}

void AboutPageController::cycleStorefront()
{
    if (!m_services.devMode)
        return;
    // The storefront changes first, so charts loaded again after the invalidation can already use
    // the new one.
    m_services.devMode->cycleChartStorefront();
    if (m_services.invalidateCharts)
        m_services.invalidateCharts();
}

void AboutPageController::setLangTag(bool on)
{
    if (m_services.devMode)
        m_services.devMode->setLangTagEnabled(on);
}
void AboutPageController::setDaiTag(bool on)
{
    if (m_services.devMode)
        m_services.devMode->setDaiTagEnabled(on);
}
void AboutPageController::setTranslateEpisode(bool on)
{
    if (m_services.devMode)
        m_services.devMode->setTranslateEpisodeEnabled(on);
}
void AboutPageController::setAudioProxy(bool on)
{
    if (m_services.devMode)
        m_services.devMode->setAudioProxyEnabled(on);
}
void AboutPageController::setQueueSync(bool on)
{
    if (m_services.devMode)
        m_services.devMode->setQueueSyncEnabled(on);
}

QString AboutPageController::storedDebugToken() const
{
    return m_services.devMode ? m_services.devMode->debugToken() : QString();
}

void AboutPageController::saveDebugToken(const QString &token)
{
    if (m_services.devMode)
        m_services.devMode->setDebugToken(token);
}

QVariantList AboutPageController::environmentOptions() const
{
    QVariantList out;
    // The label key is built from the name: "test1" gives "devMode.env.test1", so a new
    // environment also needs a translation under its key.
    for (const Environment &env : m_services.environments)
        out << QVariantMap { { u"name"_s, env.name },
            { u"labelKey"_s, QString(u"devMode.env."_s + env.name) }, { u"apiUrl"_s, env.apiUrl },
            { u"selected"_s, env.name == m_services.currentEnvironment } };
    return out;
}

bool AboutPageController::environmentNeedsConfirm(const QVariant &choice) const
{
    // Anything but a string, such as QML's undefined, needs no confirmation, and neither does the
    // current environment. A name missing from the list ends in false below.
    if (choice.typeId() != QMetaType::QString || choice.toString() == m_services.currentEnvironment)
        return false;
    for (const Environment &env : m_services.environments)
        if (env.name == choice.toString())
            return true;
    return false;
}

void AboutPageController::switchEnvironment(const QString &name)
{
    runSwitchEnvironment(name);
}

QCoro::Task<> AboutPageController::runSwitchEnvironment(QString name)
{
    // The same test guards the switch itself, so the current environment or an unknown name is
    // never saved and causes no restart.
    if (!environmentNeedsConfirm(name))
        co_return;
    // Saving comes before the restart because nothing in this process changes currentEnvironment.
    // If it fails, the app stays up and shows the notice.
    if (!m_services.saveEnvironment || !m_services.saveEnvironment(name)) {
        Log::warning(u"[DevMode] env not saved: "_s + name);
        notify(u"devMode.env"_s, u"devMode.env.saveFailed"_s, 3000);
        co_return;
    }
    Log::info(u"[DevMode] env switched to "_s + name + u", restart"_s);
    // Taken before the co_await, since the controller may be gone by the time the restart answers.
    QPointer<AboutPageController> self(this);
    const auto notifyFn = m_services.notify;
    const bool restarted = m_services.restart && co_await m_services.restart();
    if (!restarted && self && notifyFn)
        notifyFn(u"devMode.env"_s, u"devMode.env.manualRestart"_s, 3000);
}

void AboutPageController::checkForUpdate()
{
    if (m_services.checkForUpdate)
        m_services.checkForUpdate();
    else
        notify(u"settings.checkUpdate"_s, u"settings.checkUpdate.failed"_s, 3000);
}

void AboutPageController::openStorePage()
{
    // The first address that opens ends the search. An opener that throws counts as one that
    // refused, so the next address gets its turn; an empty list goes straight to the notice.
    for (const QUrl &url : m_services.storeUrls) {
        try {
            if (m_services.openUrl && m_services.openUrl(url))
                return;
        } catch (...) { }
    }
    notify(u"settings.rateApp"_s, u"settings.openStoreFailed"_s, 3000);
}
