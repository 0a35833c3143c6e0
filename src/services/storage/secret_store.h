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

// The desktop's secret service (QtKeychain). When no secret service can be reached, values
// are kept in memory for this process and one warning is logged.
class KeychainSecretStore : public SecretStore {
    Q_OBJECT
public:
    explicit KeychainSecretStore(
        const QString &service = QStringLiteral("Merlowave"), QObject *parent = nullptr);
    ~KeychainSecretStore() override;

    void read(const QString &key, ReadCallback callback) override;
    void write(const QString &key, const QString &value, DoneCallback callback = {}) override;
    void remove(const QString &key, DoneCallback callback = {}) override;

    bool usingMemoryFallback() const { return m_fallback; }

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
    void switchToMemory(const QString &reason);

    QString m_service;
    std::deque<Pending> m_queue;
    bool m_running = false;
    bool m_fallback = false;
    MemorySecretStore m_memory;
};
