#pragma once

#include <QObject>
#include <QString>
#include <functional>

class KeyValueStore;
class SecretStore;

// The developer switches, each persisted in the key-value store. The debug token is a
// secret: it lives in the secret store under the same key and never reaches the log.
class DevModeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(QString chartStorefront READ chartStorefront NOTIFY chartStorefrontChanged)
    Q_PROPERTY(bool hasDebugToken READ hasDebugToken NOTIFY debugTokenChanged)
    Q_PROPERTY(bool langTagEnabled READ langTagEnabled WRITE setLangTagEnabled NOTIFY langTagEnabledChanged)
    Q_PROPERTY(bool daiTagEnabled READ daiTagEnabled WRITE setDaiTagEnabled NOTIFY daiTagEnabledChanged)
    Q_PROPERTY(bool audioProxyEnabled READ audioProxyEnabled WRITE setAudioProxyEnabled NOTIFY
            audioProxyEnabledChanged)
    Q_PROPERTY(
        bool queueSyncEnabled READ queueSyncEnabled WRITE setQueueSyncEnabled NOTIFY queueSyncEnabledChanged)
    Q_PROPERTY(bool translateEpisodeEnabled READ translateEpisodeEnabled WRITE setTranslateEpisodeEnabled
            NOTIFY translateEpisodeEnabledChanged)
public:
    static inline const QString enabledKey = QStringLiteral("dev_mode.enabled.v1");
    static inline const QString chartStorefrontKey = QStringLiteral("dev_mode.chart_storefront.v1");
    static inline const QString debugTokenKey = QStringLiteral("dev_mode.debug_token.v1");
    // In the key-value store: whether a token is in the secret store (false: none, so a start
    // need not ask the secret service; absent: not known, it asks).
    static inline const QString debugTokenStoredKey = QStringLiteral("dev_mode.debug_token_stored.v1");
    static inline const QString langTagKey = QStringLiteral("dev_mode.lang_tag.v1");
    static inline const QString daiTagKey = QStringLiteral("dev_mode.dai_tag.v1");
    static inline const QString audioProxyKey = QStringLiteral("dev_mode.audio_proxy.v1");
    static inline const QString queueSyncKey = QStringLiteral("dev_mode.queue_sync.v1");
    static inline const QString translateEpisodeKey = QStringLiteral("dev_mode.translate_episode.v1");
    static const QStringList storefronts; // "us", "cn"

    DevModeService(KeyValueStore *store, SecretStore *secrets, QObject *parent = nullptr);

    // The stored master switch, usable before the service exists.
    static bool readStoredEnabled(const KeyValueStore *store);

    // Reads every switch; the debug token arrives from the secret store a moment later
    // (debugTokenLoaded). A token left in the key-value file by older builds moves there.
    void init();
    bool debugTokenLoaded() const { return m_tokenLoaded; }

    bool enabled() const { return m_enabled; }
    QString chartStorefront() const { return m_storefront; }
    // For the moderation API header only; never shown or logged.
    QString debugToken() const { return m_debugToken; }
    bool hasDebugToken() const { return !m_debugToken.isEmpty(); }
    bool langTagEnabled() const { return m_langTag; }
    bool daiTagEnabled() const { return m_daiTag; }
    bool audioProxyEnabled() const { return m_audioProxy; }
    bool queueSyncEnabled() const { return m_queueSync; }
    bool translateEpisodeEnabled() const { return m_translateEpisode; }

    Q_INVOKABLE bool toggle();
    Q_INVOKABLE QString cycleChartStorefront();
    Q_INVOKABLE void setDebugToken(const QString &token);
    void setLangTagEnabled(bool on);
    void setDaiTagEnabled(bool on);
    void setAudioProxyEnabled(bool on);
    void setQueueSyncEnabled(bool on);
    void setTranslateEpisodeEnabled(bool on);

Q_SIGNALS:
    void enabledChanged();
    void chartStorefrontChanged();
    void debugTokenChanged();
    void debugTokenReady();
    void langTagEnabledChanged();
    void daiTagEnabledChanged();
    void audioProxyEnabledChanged();
    void queueSyncEnabledChanged();
    void translateEpisodeEnabledChanged();

private:
    void setSwitch(bool &field, bool on, const QString &key, void (DevModeService::*changed)(),
        const QString &logPrefix);
    KeyValueStore *m_store;
    SecretStore *m_secrets;
    bool m_enabled = false;
    QString m_storefront = QStringLiteral("us");
    QString m_debugToken;
    bool m_tokenLoaded = false;
    bool m_tokenSetBeforeLoad = false;
    bool m_langTag = false;
    bool m_daiTag = false;
    bool m_audioProxy = false;
    bool m_queueSync = false;
    bool m_translateEpisode = false;
};
