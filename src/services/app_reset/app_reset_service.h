#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class KeyValueStore;
class PreferencesStore;

// An incomplete reset that its caller asked to be told about.
class AppResetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the app to a first-start state on this device: the playback database, the episode
// downloads, the key-value store (the selected environment is written back), the audio and
// image caches, a local sign-out and the platform preferences (the account-deletion receipts
// stay). The feed cache and the dictionaries are not touched. Services already in memory keep
// their values: callers restart the app afterwards (tryRestartApp).
class AppResetService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *dataIncompleteMessage = "Local account data cleanup is incomplete";
    static constexpr const char *preferencesIncompleteMessage
        = "Local account preferences cleanup is incomplete";
    static inline const QString receiptPrefix = QStringLiteral("accountDeletion.pending.v1.");

    // Every part is optional: what is missing is skipped (or fails, as each says).
    struct Dependencies {
        std::function<bool()> databaseIsOpen; // default: open
        std::function<bool()> openDatabase; // default: no open possible (false)
        std::function<bool()> wipeDatabase; // false when closed or failing; none: false
        // The downloads service's wipe; none while no such service is registered. May throw.
        std::function<bool()> wipeDownloads;
        KeyValueStore *store = nullptr; // none: the step fails
        std::function<QString()> environmentName; // the environment in use, noted first
        // Writes the noted environment back and flushes the store; false on failure.
        std::function<bool(const QString &name)> saveEnvironment;
        QString audioCacheDir; // the player's cache folder of streamed audio
        std::function<void()> clearImageCache; // may throw
        // This device's sign-out; none: no auth client (logged, the reset goes on).
        std::function<QCoro::Task<>()> signOutLocally;
        std::function<PreferencesStore *()> preferences; // none or null: cannot be loaded
    };

    explicit AppResetService(Dependencies deps, QObject *parent = nullptr);
    // With nothing to reset; callers that find no registered service build their own.
    explicit AppResetService(QObject *parent = nullptr);

    // The downloads service is built after this one.
    void setWipeDownloads(std::function<bool()> wipe) { m_deps.wipeDownloads = std::move(wipe); }

    // The full reset. Completes, or, only with `requireSuccessfulWipe`, throws AppResetError
    // with dataIncompleteMessage or preferencesIncompleteMessage.
    QCoro::Task<> resetAll(bool requireSuccessfulWipe = false);
    // The five steps, each on its own; true only when all succeeded. Never throws.
    QCoro::Task<bool> wipeLocalData();
    // Every preference but the deletion receipts; false when a removal failed. Never throws.
    bool clearPreferences();

private:
    bool wipeDatabaseStep();
    bool wipeDownloadsStep();
    bool wipeStoreStep();
    bool clearAudioCacheStep();
    bool clearImageCacheStep();

    Dependencies m_deps;
};
