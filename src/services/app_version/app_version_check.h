#pragma once

#include "models/app_version_policy.h"
#include "services/runtime_config/app_runtime_config.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class AppRuntimeConfigService;
class Clock;
class KeyValueStore;

// The version check's state and rules without its screens: which policy applies to this
// build, when a backend check is due, the backend check with its offline fall-back to a cached
// hard block, and adopting the policy of an HTTP 426. The version controller builds the force
// page, the optional prompt and the update opening on it.
class AppVersionCheck : public QObject {
    Q_OBJECT
public:
    static constexpr const char *cachedPolicyKey = "app_version.cached_policy";
    static constexpr const char *lastCheckedAtKey = "app_version.last_checked_at";
    static constexpr qint64 futureSkewToleranceMs = 300'000;

    using Fetch = std::function<QCoro::Task<AppBootstrapPayload>()>;

    // `runtimeConfig` may be null (then the time to live is 86,400 s and nothing is applied).
    AppVersionCheck(Fetch fetch, KeyValueStore *store, Clock *clock, qint64 buildNumber,
        AppRuntimeConfigService *runtimeConfig, QObject *parent = nullptr);

    // The effective policy last adopted; none at start.
    std::optional<AppVersionPolicy> policy() const { return m_policy; }
    qint64 buildNumber() const { return m_build; }

    // None for none; a policy that is neither force nor optional unchanged; otherwise the policy
    // only when it asks this build to update.
    std::optional<AppVersionPolicy> effectivePolicy(const std::optional<AppVersionPolicy> &policy) const;
    // Due when never checked, when the stored time is more than 300 s ahead, or when the last
    // check is at least the time to live old.
    bool shouldCheckVersionOnOpen() const;
    // The stored policy; an unreadable copy counts as absent.
    std::optional<AppVersionPolicy> readCachedPolicy() const;

    // Asks the backend; on failure rethrows, or with useCacheOnFailure keeps only a cached hard
    // block (blocked for this build, or below the minimum supported build).
    QCoro::Task<std::optional<AppVersionPolicy>> bootstrapBackend(QString source, bool useCacheOnFailure);
    // Start and resume: the cached policy while fresh and no force policy is known; otherwise the
    // backend check with the offline fall-back. Never throws.
    QCoro::Task<std::optional<AppVersionPolicy>> resolvePolicyForOpen(QString source);
    // The upgrade hook's rule: adopts and caches the 426 policy when it applies to this build.
    std::optional<AppVersionPolicy> adoptUpgradePayload(const QJsonObject &data);

Q_SIGNALS:
    void policyChanged();

private:
    void setPolicy(const std::optional<AppVersionPolicy> &policy);
    void storePolicy(const std::optional<AppVersionPolicy> &policy);
    qint64 ttlMs() const;
    static QString policyText(const std::optional<AppVersionPolicy> &policy);

    Fetch m_fetch;
    KeyValueStore *m_store;
    Clock *m_clock;
    qint64 m_build;
    AppRuntimeConfigService *m_runtimeConfig;
    std::optional<AppVersionPolicy> m_policy;
};
