/*
 * Decides which update policy applies to the running build, holds it in memory and keeps a JSON
 * copy in the key-value store beside the time of the last successful check. On opening, the stored
 * copy is adopted while that time is fresh; otherwise the backend is asked, and a failure can fall
 * back to a cached hard block. Whatever the source, a policy passes through effectivePolicy before
 * it is adopted or stored. Listeners hear of a new policy through policyChanged.
 */
#include "services/app_version/app_version_check.h"

#include "services/api/api_client.h"
#include "services/logger/log.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/key_value_store.h"
#include "utils/clock.h"

#include <QJsonDocument>
#include <QPointer>

AppVersionCheck::AppVersionCheck(Fetch fetch, KeyValueStore *store, Clock *clock, qint64 buildNumber,
    AppRuntimeConfigService *runtimeConfig, QObject *parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_store(store)
    , m_clock(clock)
    , m_build(buildNumber)
    , m_runtimeConfig(runtimeConfig)
{ }

// Cached policies go through this filter again on reading, because the app may have been updated
// since they were stored and m_build may now satisfy them.
std::optional<AppVersionPolicy> AppVersionCheck::effectivePolicy(
    const std::optional<AppVersionPolicy> &policy) const
{
    if (!policy)
        return std::nullopt;
    if (!policy->isForce() && !policy->isOptional())
        return policy; // "none" is an answer: no update needed
    if (policy->requiresUpdateForBuild(m_build))
        return policy;
    return std::nullopt;
}

qint64 AppVersionCheck::ttlMs() const
{
    // Read afresh on each call, so a remote configuration applied by bootstrapBackend counts from
    // the next check on. 86,400 s gives 86,400,000 ms.
    const qint64 seconds
        = m_runtimeConfig ? m_runtimeConfig->config().ttlSeconds : AppRuntimeConfig::defaultTtlSeconds;
    return seconds * 1000;
}

bool AppVersionCheck::shouldCheckVersionOnOpen() const
{
    const QJsonValue stored = m_store->value(QString::fromLatin1(lastCheckedAtKey));
    // A stored value that is not a JSON number counts as never checked.
    if (!stored.isDouble())
        return true;
    const qint64 last = static_cast<qint64>(stored.toDouble());
    const qint64 now = m_clock->nowMs();
    // Without this test, a clock set back would put off the next check until it had caught up
    // again. A stored time 400,000 ms ahead makes the check due at once; one 200,000 ms ahead
    // falls through and gives a negative age, which counts as fresh.
    if (last - now > futureSkewToleranceMs) {
        Log::warning(
            QStringLiteral("[AppVersion] last check time is in the future; refreshing now lastCheckedAt=%1 "
                           "skew=%2s")
                .arg(last)
                .arg((last - now) / 1000));
        return true;
    }
    return now - last >= ttlMs();
}

std::optional<AppVersionPolicy> AppVersionCheck::readCachedPolicy() const
{
    const QString text = m_store->string(QString::fromLatin1(cachedPolicyKey));
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is rejected as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        Log::warning(QStringLiteral("Failed to parse cached app version policy"));
        return std::nullopt;
    }
    return AppVersionPolicy::fromJson(doc.object());
}

// The same compact JSON is used for the store and the log. The text "null" only reaches the log,
// since storePolicy removes the key when there is no policy.
QString AppVersionCheck::policyText(const std::optional<AppVersionPolicy> &policy)
{
    if (!policy)
        return QStringLiteral("null");
    return QString::fromUtf8(QJsonDocument(policy->toJson()).toJson(QJsonDocument::Compact));
}

void AppVersionCheck::setPolicy(const std::optional<AppVersionPolicy> &policy)
{
    // An equal policy emits nothing, so repeated checks with the same answer do not disturb
    // listeners.
    if (m_policy == policy)
        return;
    m_policy = policy;
    Q_EMIT policyChanged();
}

void AppVersionCheck::storePolicy(const std::optional<AppVersionPolicy> &policy)
{
    if (policy)
        m_store->setValue(QString::fromLatin1(cachedPolicyKey), policyText(policy));
    else
        m_store->remove(QString::fromLatin1(cachedPolicyKey));
}

QCoro::Task<std::optional<AppVersionPolicy>> AppVersionCheck::bootstrapBackend(
    QString source, bool useCacheOnFailure)
{
    // This object may be destroyed while the fetch is suspended, so the guard is tested after the
    // wait before any member is touched.
    QPointer<AppVersionCheck> self(this);
    std::exception_ptr error;
    try {
        const AppBootstrapPayload payload = co_await m_fetch();
        if (!self)
            co_return std::nullopt;
        // Applied first and whatever the policy says, so a new time to live is taken over even
        // when no update is needed.
        if (m_runtimeConfig)
            m_runtimeConfig->applyRemoteConfig(payload.runtimeConfig);
        const auto effective = effectivePolicy(payload.versionPolicy);
        // Written only on success, so a failed check leaves the next one due as before.
        m_store->setValue(QString::fromLatin1(lastCheckedAtKey), double(m_clock->nowMs()));
        setPolicy(effective);
        storePolicy(effective);
        Log::info(QStringLiteral("[AppVersion] bootstrap success source=") + source
            + QStringLiteral(" useCacheOnFailure=")
            + (useCacheOnFailure ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(" recordCheckTime=true policy=") + policyText(effective));
        co_return effective;
    } catch (...) {
        // Kept past the handler so that the same exception can be logged and, without the cache
        // option, rethrown to the caller.
        error = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    Log::warning(QStringLiteral("App version check failed (") + source + QStringLiteral("): ")
        + ApiClient::normalizeError(error).toString());
    if (!useCacheOnFailure)
        std::rethrow_exception(error);

    const auto cached = readCachedPolicy();
    const auto effective = effectivePolicy(cached);
    // The stored policy no longer concerns this build, for instance after an update, so it is
    // dropped.
    if (cached && !effective)
        storePolicy(std::nullopt);
    // Offline only a hard block keeps the app locked, not a newer latest build.
    if (effective
        && ((effective->blocked && effective->buildNumber == m_build)
            || (effective->minSupportedBuild > 0 && m_build < effective->minSupportedBuild))) {
        // With a minimum supported build of 120, build 100 stays locked. Build 130 gets here only
        // if the policy blocks exactly build 130; otherwise none is returned and m_policy stays as
        // it was.
        setPolicy(effective);
        Log::info(QStringLiteral("[AppVersion] using cached force policy source=") + source
            + QStringLiteral(" policy=") + policyText(effective));
        co_return effective;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AppVersionPolicy>> AppVersionCheck::resolvePolicyForOpen(QString source)
{
    QPointer<AppVersionCheck> self(this);
    const auto cached = readCachedPolicy();
    const auto effective = effectivePolicy(cached);
    // A known force policy bypasses the time to live, so each opening asks the backend and a
    // lifted block is noticed without delay.
    const bool forceKnown = (m_policy && m_policy->isForce()) || (effective && effective->isForce());
    if (!forceKnown && !shouldCheckVersionOnOpen()) {
        if (cached && !effective)
            storePolicy(std::nullopt);
        setPolicy(effective);
        Log::info(QStringLiteral("[AppVersion] bootstrap skipped by ttl source=") + source
            + QStringLiteral(" policy=") + policyText(effective));
        co_return effective;
    }
    std::optional<AppVersionPolicy> result;
    try {
        // With the cache option on, a failed fetch is handled inside; the handler below covers
        // what the fall-back itself may throw.
        result = co_await bootstrapBackend(source, true);
    } catch (...) {
        result.reset();
    }
    co_return result;
}

std::optional<AppVersionPolicy> AppVersionCheck::adoptUpgradePayload(const QJsonObject &data)
{
    const auto effective = effectivePolicy(AppVersionPolicy::fromJson(data));
    // A payload that does not apply leaves both the adopted and the cached policy alone. The last
    // check time is not touched in either case.
    if (effective) {
        setPolicy(effective);
        storePolicy(effective);
    }
    return effective;
}
