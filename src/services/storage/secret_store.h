#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

// Secrets (the session, the developer debug token) by key. Never in the key-value file,
// never logged. Every callback runs later on the store's thread, never inside the call, and
// operations complete in the order they were asked for.
class SecretStore : public QObject {
    Q_OBJECT
public:
    struct ReadResult {
        bool ok = false; // false: the store failed (value unknown)
        std::optional<QString> value; // none: no entry under the key
        QString error;
    };
    using ReadCallback = std::function<void(const ReadResult &)>;
    using DoneCallback = std::function<void(bool ok, const QString &error)>;

    using QObject::QObject;
    ~SecretStore() override = default;

    virtual void read(const QString &key, ReadCallback callback) = 0;
    virtual void write(const QString &key, const QString &value, DoneCallback callback = {}) = 0;
    virtual void remove(const QString &key, DoneCallback callback = {}) = 0;
};

// Keeps secrets for the life of the process only (tests, and the fallback without a keyring).
class MemorySecretStore : public SecretStore {
    Q_OBJECT
public:
    using SecretStore::SecretStore;
    void read(const QString &key, ReadCallback callback) override;
    void write(const QString &key, const QString &value, DoneCallback callback = {}) override;
    void remove(const QString &key, DoneCallback callback = {}) override;
    // Synchronous view, for tests.
    std::optional<QString> peek(const QString &key) const;

private:
    QHash<QString, QString> m_values;
};

// One JSON object in a file only its owner may read or write (0600), replaced atomically on
// every change. A file that exists but cannot be read fails the read instead of reading as
// empty, so a stored session is never taken for "none".
class FileSecretStore : public SecretStore {
    Q_OBJECT
public:
    explicit FileSecretStore(QString path, QObject *parent = nullptr);
    void read(const QString &key, ReadCallback callback) override;
    void write(const QString &key, const QString &value, DoneCallback callback = {}) override;
    void remove(const QString &key, DoneCallback callback = {}) override;
    QString path() const { return m_path; }

private:
    // False with `error` set when the file exists but is unreadable or (`corrupt`) not a
    // JSON object.
    bool load(QHash<QString, QString> &values, QString &error, bool *corrupt = nullptr) const;
    bool save(const QHash<QString, QString> &values, QString &error) const;
    QString m_path;
};

// The desktop's secret service (QtKeychain). When no secret service can be reached, values
// go to the fallback file (owner-only) with one warning, or stay in memory for this process
// when no fallback file is given. Any other failure is reported to the caller as a failure.
class KeychainSecretStore : public SecretStore {
    Q_OBJECT
public:
    static inline const QString fallbackFileName = QStringLiteral("secrets.json");

    explicit KeychainSecretStore(const QString &service = QStringLiteral("Merlowave"),
        const QString &fallbackPath = {}, QObject *parent = nullptr);
    ~KeychainSecretStore() override;

    void read(const QString &key, ReadCallback callback) override;
    void write(const QString &key, const QString &value, DoneCallback callback = {}) override;
    void remove(const QString &key, DoneCallback callback = {}) override;

    bool usingFallback() const { return m_fallback != nullptr; }
    bool usingMemoryFallback() const { return dynamic_cast<MemorySecretStore *>(m_fallback) != nullptr; }

    // Whether a QtKeychain error means there is no secret service at all (then the fallback
    // takes over) rather than a failure of this one call. `reachable` asks the session bus.
    static bool meansUnreachable(int keychainError, const std::function<bool()> &reachable);
    // Whether a failed write on a service that answers goes to the fallback file instead: a
    // service without a collection to store into fails with a general error, and the user
    // would be signed out at the next start. Refusals (locked, denied) stay failures.
    static bool writeFallsBack(int keychainError);
    // The session bus is up and a secret service is running or can be started on it; each
    // question to the bus waits at most `timeoutMs`.
    static bool secretServiceOnBus(int timeoutMs = busTimeoutMs);
    // A session bus is named (its address, or the user's runtime bus socket), so asking for it
    // does not launch one. Without either the D-Bus library would start a bus for the display
    // and the secret service behind it could keep start-up waiting for many seconds.
    static bool sessionBusKnown();
    static constexpr int busTimeoutMs = 1500;
    // QtKeychain opens the secret service's client library at its first job; opened ahead
    // (on any thread), that job finds it loaded.
    static void preloadBackend();

private:
    enum class Op { Read, Write, Remove };
    struct Pending {
        Op op;
        QString key;
        QString value;
        ReadCallback readCallback;
        DoneCallback doneCallback;
    };
    void enqueue(Pending pending);
    void runNext();
    void finish(const Pending &pending, int error, const QString &errorText, const QString &data);
    void switchToFallback(const QString &reason);

    QString m_service;
    QString m_fallbackPath;
    std::deque<Pending> m_queue;
    bool m_running = false;
    SecretStore *m_fallback = nullptr; // a child, once the secret service proved unreachable
    bool m_probed = false; // the bus was asked once, before the first keychain call
};
