/*
 * Keeps the developer switches, the chart storefront and a debug token, holding each in memory and
 * saving changes. init() loads the switches at once, while the token is read from the secret store
 * with a callback, and debugTokenReady tells when that has ended, well or badly. The setters
 * change the field, signal it and then save. A marker in the key-value store notes whether a token
 * exists, so a start without one can skip the secret store.
 */
#include "dev_mode_service.h"

#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"

#include <QPointer>

// The order matters, as cycleChartStorefront() steps through it; init() replaces a stored value
// that isn't in it.
const QStringList DevModeService::storefronts = { QStringLiteral("us"), QStringLiteral("cn") };

namespace {
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}
} // namespace

DevModeService::DevModeService(KeyValueStore *store, SecretStore *secrets, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_secrets(secrets)
{ }

// Static, so the stored switch can be read without a service object; no store means off.
bool DevModeService::readStoredEnabled(const KeyValueStore *store)
{
    return store && store->boolean(enabledKey, false);
}

void DevModeService::init()
{
    // A missing key and a missing store both read as off.
    auto readBool = [this](const QString &key) { return m_store && m_store->boolean(key, false); };
    m_enabled = readBool(enabledKey);
    const QString storefront = m_store ? m_store->string(chartStorefrontKey) : QString();
    m_storefront = storefronts.contains(storefront) ? storefront : QStringLiteral("us");
    m_langTag = readBool(langTagKey);
    m_daiTag = readBool(daiTagKey);
    m_audioProxy = readBool(audioProxyKey);
    m_queueSync = readBool(queueSyncKey);
    m_translateEpisode = readBool(translateEpisodeKey);

    // Older builds kept the token in the clear in the key-value file: move it.
    if (m_store && m_store->contains(debugTokenKey)) {
        const QString legacy = m_store->string(debugTokenKey).trimmed();
        m_store->remove(debugTokenKey);
        m_store->save();
        if (!legacy.isEmpty() && m_secrets) {
            // Makes the moved token usable at once, without waiting for the read below.
            m_debugToken = legacy;
            m_store->setValue(debugTokenStoredKey, true);
            m_secrets->write(debugTokenKey, legacy);
        }
    }
    // Without a secret store there is nothing to wait for: the token counts as loaded on return,
    // and no ready signal follows.
    if (!m_secrets) {
        m_tokenLoaded = true;
        return;
    }
    // The callbacks below may run after the service is gone; the guarded pointer is null then.
    QPointer<DevModeService> self(this);
    // Only a marker stored as false skips the read; a missing one means it isn't known whether a
    // token exists.
    if (m_store && m_store->contains(debugTokenStoredKey) && !m_store->boolean(debugTokenStoredKey, true)) {
        // Known empty: answered on a later turn, as a read would be.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self || self->m_tokenLoaded)
                    return;
                self->m_tokenLoaded = true;
                Q_EMIT self->debugTokenReady();
            },
            Qt::QueuedConnection);
        return;
    }
    m_secrets->read(debugTokenKey, [self](const SecretStore::ReadResult &result) {
        if (!self)
            return;
        // A failed read says nothing about whether a token exists, so the marker keeps its value.
        if (result.ok && self->m_store && !self->m_tokenSetBeforeLoad)
            self->m_store->setValue(debugTokenStoredKey, result.value.has_value());
        // A token set while the read was under way wins.
        if (!self->m_tokenSetBeforeLoad && result.ok && result.value && self->m_debugToken != *result.value) {
            self->m_debugToken = result.value->trimmed();
            Q_EMIT self->debugTokenChanged();
        }
        if (!result.ok)
            Log::warning(QStringLiteral("[DevMode] debug token unreadable: ") + result.error);
        // Set after a failed read too, or whoever waits for the token would never be told.
        self->m_tokenLoaded = true;
        Q_EMIT self->debugTokenReady();
    });
}

bool DevModeService::toggle()
{
    m_enabled = !m_enabled;
    Q_EMIT enabledChanged();
    if (m_store)
        m_store->setValue(enabledKey, m_enabled);
    Log::info(QStringLiteral("[DevMode] toggled to ") + onOff(m_enabled));
    return m_enabled;
}

QString DevModeService::cycleChartStorefront()
{
    const int at = int(storefronts.indexOf(m_storefront)); // -1 outside the list: "before the start"
    // With two entries, "us" at 0 goes to 1, "cn" at 1 goes to 2 % 2 = 0, and -1 goes to 0.
    m_storefront = storefronts.at((at + 1) % storefronts.size());
    Q_EMIT chartStorefrontChanged();
    if (m_store)
        m_store->setValue(chartStorefrontKey, m_storefront);
    Log::info(QStringLiteral("[DevMode] chart storefront switched to ") + m_storefront);
    return m_storefront;
}

void DevModeService::setDebugToken(const QString &token)
{
    const QString trimmed = token.trimmed();
    // Noted while the first read is still pending, so that its callback leaves this token, even an
    // empty one, alone.
    m_tokenSetBeforeLoad = !m_tokenLoaded;
    if (trimmed != m_debugToken) {
        m_debugToken = trimmed;
        Q_EMIT debugTokenChanged();
    }
    // Captures only whether the token is empty; its text stays out of the log.
    auto logged = [empty = trimmed.isEmpty()](bool ok, const QString &) {
        if (!ok)
            Log::warning(QStringLiteral("[DevMode] debug token not saved in the secret store"));
        Log::info(QStringLiteral("[DevMode] debug token ")
            + (empty ? QStringLiteral("cleared") : QStringLiteral("updated")));
    };
    if (!m_secrets) {
        logged(true, {});
        return;
    }
    if (trimmed.isEmpty()) {
        // The marker turns false only after the removal succeeded; if that fails, it isn't changed
        // here and the next start can still read the secret store.
        m_secrets->remove(debugTokenKey, [self = QPointer<DevModeService>(this), logged](bool ok, const QString &e) {
            if (ok && self && self->m_store)
                self->m_store->setValue(debugTokenStoredKey, false);
            logged(ok, e);
        });
    } else {
        // Noted before the write: one that fails only costs a read at the next start.
        if (m_store)
            m_store->setValue(debugTokenStoredKey, true);
        m_secrets->write(debugTokenKey, trimmed, logged);
    }
}

// Shared by the five switches: field is the member to change and changed is the signal to send.
// The signal goes out only when the value differs, while storing and logging happen on each call.
void DevModeService::setSwitch(
    bool &field, bool on, const QString &key, void (DevModeService::*changed)(), const QString &logPrefix)
{
    if (field != on) {
        field = on;
        Q_EMIT(this->*changed)();
    }
    if (m_store)
        m_store->setValue(key, on);
    Log::info(logPrefix + onOff(on));
}

// The prefix ends in a space because the state is appended to it, as in "[DevMode] lang tag on".
void DevModeService::setLangTagEnabled(bool on)
{
    setSwitch(m_langTag, on, langTagKey, &DevModeService::langTagEnabledChanged,
        QStringLiteral("[DevMode] lang tag "));
}

void DevModeService::setDaiTagEnabled(bool on)
{
    setSwitch(
        m_daiTag, on, daiTagKey, &DevModeService::daiTagEnabledChanged, QStringLiteral("[DevMode] dai tag "));
}

void DevModeService::setAudioProxyEnabled(bool on)
{
    setSwitch(m_audioProxy, on, audioProxyKey, &DevModeService::audioProxyEnabledChanged,
        QStringLiteral("[DevMode] audio proxy "));
}

void DevModeService::setQueueSyncEnabled(bool on)
{
    setSwitch(m_queueSync, on, queueSyncKey, &DevModeService::queueSyncEnabledChanged,
        QStringLiteral("[DevMode] queue sync "));
}

void DevModeService::setTranslateEpisodeEnabled(bool on)
{
    // The key must be the one init() reads, or the switch would not come back at the next start.
    setSwitch(m_translateEpisode, on, translateEpisodeKey, &DevModeService::translateEpisodeEnabledChanged,
        QStringLiteral("[DevMode] translate episode "));
}
