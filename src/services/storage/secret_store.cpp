/*
 * Stores secrets in three ways: in memory, in an owner-only JSON file, or in the desktop's secret
 * service. The memory and file stores do their work inside the call and post only the callback.
 * The keychain store queues its operations and runs one at a time through runNext() and finish().
 * When the service proves unreachable or cannot store, it switches for good to one of the other
 * two, puts the current operation back at the front of the queue and lets the fallback answer it,
 * so the caller sees one result and the order holds.
 */
#include "secret_store.h"

#include "services/logger/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <qt6keychain/keychain.h>

namespace {
// Posts to the event loop of the thread `context` lives in. If `context` is destroyed first, the
// call is dropped and the callback never runs.
template<typename F> void later(QObject *context, F &&f)
{
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}
} // namespace

void MemorySecretStore::read(const QString &key, ReadCallback callback)
{
    // The result is fixed at the time of the call: a write made before the callback runs does not
    // change what this read reports. A missing key is still `ok`, with no value.
    ReadResult result;
    result.ok = true;
    auto it = m_values.constFind(key);
    if (it != m_values.constEnd())
        result.value = *it;
    later(this, [callback, result] {
        if (callback)
            callback(result);
    });
}

void MemorySecretStore::write(const QString &key, const QString &value, DoneCallback callback)
{
    m_values.insert(key, value);
    later(this, [callback] {
        if (callback)
            callback(true, {});
    });
}

void MemorySecretStore::remove(const QString &key, DoneCallback callback)
{
    m_values.remove(key);
    later(this, [callback] {
        if (callback)
            callback(true, {});
    });
}

// Tells an absent key (nullopt) from one stored with an empty string.
std::optional<QString> MemorySecretStore::peek(const QString &key) const
{
    auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

FileSecretStore::FileSecretStore(QString path, QObject *parent)
    : SecretStore(parent)
    , m_path(std::move(path))
{ }

// A missing file counts as an empty store and succeeds. `corrupt` is set only when the file was
// opened but its content is not a JSON object, so callers can tell that from a file they could not
// open.
bool FileSecretStore::load(QHash<QString, QString> &values, QString &error, bool *corrupt) const
{
    values.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    // Tighten a file that was copied in with looser rights before reading from it.
    constexpr auto othersMask = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // A file with mode 0644 has the group and other read bits set and becomes 0600; one already at
    // 0600 is left untouched.
    if (file.permissions() & othersMask)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QJsonParseError parse {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject()) {
        error = QStringLiteral("unreadable secrets file");
        if (corrupt)
            *corrupt = true;
        return false;
    }
    const QJsonObject object = doc.object();
    // Entries that are not strings are skipped, so the next save() writes the file without them.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            values.insert(it.key(), it.value().toString());
    return true;
}

bool FileSecretStore::save(const QHash<QString, QString> &values, QString &error) const
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    // The content goes to a temporary file that replaces the old one only on commit(), so each
    // failure return below leaves the previous secrets in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // Before any byte is written: the temporary file becomes the secrets file on commit.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        error = QStringLiteral("cannot restrict the secrets file");
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

// Loads the file anew on each call, so changes made to it from outside are seen. A failed load
// gives `ok` false with the error, which differs from `ok` without a value, the answer for a
// missing key.
void FileSecretStore::read(const QString &key, ReadCallback callback)
{
    ReadResult result;
    QHash<QString, QString> values;
    result.ok = load(values, result.error);
    if (result.ok) {
        auto it = values.constFind(key);
        if (it != values.constEnd())
            result.value = *it;
    }
    later(this, [callback, result] {
        if (callback)
            callback(result);
    });
}

void FileSecretStore::write(const QString &key, const QString &value, DoneCallback callback)
{
    QHash<QString, QString> values;
    QString error;
    bool corrupt = false;
    // A file that is not JSON holds nothing to keep; one that cannot be read may.
    bool ok = load(values, error, &corrupt) || corrupt;
    // The whole map is read, changed and written back, so the other keys survive. When the file
    // could not be opened, nothing is written, as saving would replace secrets that were never
    // loaded.
    if (ok) {
        values.insert(key, value);
        ok = save(values, error);
    }
    later(this, [callback, ok, error] {
        if (callback)
            callback(ok, error);
    });
}

void FileSecretStore::remove(const QString &key, DoneCallback callback)
{
    QHash<QString, QString> values;
    QString error;
    bool ok = load(values, error);
    // Removing an absent key succeeds without touching the file, and a missing file is not
    // created. A corrupt file makes the removal fail, unlike write().
    if (ok && values.remove(key) > 0)
        ok = save(values, error);
    later(this, [callback, ok, error] {
        if (callback)
            callback(ok, error);
    });
}

KeychainSecretStore::KeychainSecretStore(const QString &service, const QString &fallbackPath, QObject *parent)
    : SecretStore(parent)
    , m_service(service)
    , m_fallbackPath(fallbackPath)
{ }

KeychainSecretStore::~KeychainSecretStore() = default;

// QLibrary's destructor does not unload, so the library outlives this local object. The result of
// load() is not needed: the call only warms up a later job.
void KeychainSecretStore::preloadBackend()
{
    // Kept loaded: QtKeychain never unloads it either.
    QLibrary library(QStringLiteral("secret-1"), 0);
    library.load();
}

bool KeychainSecretStore::sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR set to /run/user/1000 this looks for /run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// Blocks the calling thread. The worst case is three ownership questions and one list question,
// each timing out: 4 * 1500 ms, or 6 seconds at the default.
bool KeychainSecretStore::secretServiceOnBus(int timeoutMs)
{
    if (!sessionBusKnown())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto ask = [&bus, timeoutMs](const QString &method, const QVariantList &args) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(args);
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
        // An error, a timeout or an empty reply becomes an invalid QVariant, which reads as false
        // or as an empty list below. A failed question therefore counts as "not there".
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().constFirst()
            : QVariant();
    };
    // QtKeychain can work through the Secret Service interface or through KWallet, so any one of
    // these names is enough.
    const QStringList names { QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
        QStringLiteral("org.kde.kwalletd6") };
    for (const QString &name : names)
        if (ask(QStringLiteral("NameHasOwner"), { name }).toBool())
            return true;
    // Services that are not running but that the bus can start on demand count as present too.
    const QStringList activatable = ask(QStringLiteral("ListActivatableNames"), {}).toStringList();
    for (const QString &name : names)
        if (activatable.contains(name))
            return true;
    return false;
}

// `reachable` is called only for the ambiguous error, because asking the bus can block.
bool KeychainSecretStore::meansUnreachable(int keychainError, const std::function<bool()> &reachable)
{
    switch (keychainError) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return true;
    case QKeychain::OtherError:
        // QtKeychain says "other" both for a missing bus and for a failed call on a live one.
        return !reachable();
    default:
        return false;
    }
}

// Consulted after meansUnreachable(), so a general error gets here only when the bus still shows a
// service. A read with that same error is reported as a failure and does not switch stores.
bool KeychainSecretStore::writeFallsBack(int keychainError)
{
    // "No such object" on a write is the missing collection, not a missing entry.
    return keychainError == QKeychain::OtherError || keychainError == QKeychain::EntryNotFound;
}

void KeychainSecretStore::read(const QString &key, ReadCallback callback)
{
    enqueue({ Op::Read, key, {}, std::move(callback), {} });
}

void KeychainSecretStore::write(const QString &key, const QString &value, DoneCallback callback)
{
    enqueue({ Op::Write, key, value, {}, std::move(callback) });
}

void KeychainSecretStore::remove(const QString &key, DoneCallback callback)
{
    enqueue({ Op::Remove, key, {}, {}, std::move(callback) });
}

void KeychainSecretStore::enqueue(Pending pending)
{
    m_queue.push_back(std::move(pending));
    // Two calls in one turn may both post runNext(). The first one starts an operation and the
    // second finds it running and returns. While an operation runs nothing is posted, because its
    // completion takes the next from the queue.
    if (!m_running)
        later(this, [this] { runNext(); });
}

void KeychainSecretStore::runNext()
{
    if (m_running || m_queue.empty())
        return;
    // Copied out of the queue, as the entry is popped now while its callbacks are needed when the
    // operation completes.
    const Pending pending = m_queue.front();
    m_queue.pop_front();
    if (m_fallback) {
        // Same order guarantees: the fallback answers on a later turn, one call at a time.
        m_running = true;
        // The caller's callback runs just before this and may delete the store, hence the guarded
        // pointer.
        auto next = [self = QPointer<KeychainSecretStore>(this)] {
            if (!self)
                return;
            self->m_running = false;
            self->runNext();
        };
        switch (pending.op) {
        case Op::Read:
            m_fallback->read(pending.key, [pending, next](const ReadResult &r) {
                if (pending.readCallback)
                    pending.readCallback(r);
                next();
            });
            break;
        case Op::Write:
        case Op::Remove: {
            auto done = [pending, next](bool ok, const QString &e) {
                if (pending.doneCallback)
                    pending.doneCallback(ok, e);
                next();
            };
            if (pending.op == Op::Write)
                m_fallback->write(pending.key, pending.value, done);
            else
                m_fallback->remove(pending.key, done);
            break;
        }
        }
        return;
    }

    // Asked once per store, before the first keychain job. Later losses of the service are caught
    // by the error checks in finish().
    if (!m_probed) {
        m_probed = true;
        // Decided at once, not after a keychain call has waited on a bus that is not there.
        if (!sessionBusKnown() || !secretServiceOnBus()) {
            switchToFallback(sessionBusKnown() ? QStringLiteral("no secret service on the session bus")
                                               : QStringLiteral("no session bus"));
            // Back to the front, ahead of operations queued since. `m_running` is still false, so
            // the nested call goes on and takes the fallback branch.
            m_queue.push_front(pending);
            runNext();
            return;
        }
    }
    QKeychain::Job *job = nullptr;
    switch (pending.op) {
    case Op::Read:
        job = new QKeychain::ReadPasswordJob(m_service, this);
        break;
    case Op::Write: {
        auto *w = new QKeychain::WritePasswordJob(m_service, this);
        w->setTextData(pending.value);
        job = w;
        break;
    }
    case Op::Remove:
        job = new QKeychain::DeletePasswordJob(m_service, this);
        break;
    }
    job->setAutoDelete(true);
    // Keeps QtKeychain from saving in plain text on its own; the fallback is chosen by this class.
    job->setInsecureFallback(false);
    job->setKey(pending.key);
    m_running = true;
    // `pending` is captured by value because the queue no longer holds it. The job deletes itself
    // after this signal.
    connect(job, &QKeychain::Job::finished, this, [this, pending](QKeychain::Job *finished) {
        QString data;
        // The cast gives null for write and delete jobs, which leaves `data` empty.
        if (auto *r = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            data = r->textData();
        finish(pending, finished->error(), finished->errorString(), data);
    });
    job->start();
}

void KeychainSecretStore::finish(
    const Pending &pending, int error, const QString &errorText, const QString &data)
{
    // Cleared first, since runNext() returns at once while it is set.
    m_running = false;
    // The switches are tried before any callback, so a caller never sees the failure that caused
    // one. For example, a write ending in OtherError on a live bus passes this check, is caught by
    // writeFallsBack() below and is then answered by the fallback.
    if (!m_fallback && meansUnreachable(error, [] { return secretServiceOnBus(); })) {
        switchToFallback(errorText);
        m_queue.push_front(pending); // answered by the fallback
        runNext();
        return;
    }
    if (!m_fallback && pending.op == Op::Write && writeFallsBack(error)) {
        switchToFallback(QStringLiteral("the secret service could not store: ") + errorText);
        m_queue.push_front(pending);
        runNext();
        return;
    }
    // A miss in the service while the file holds secrets: an earlier run kept them there (no
    // service, or one that could not store), so the file answers from now on.
    const bool fileExists = !m_fallbackPath.isEmpty() && QFileInfo::exists(m_fallbackPath);
    if (!m_fallback && pending.op == Op::Read && error == QKeychain::EntryNotFound && fileExists) {
        switchToFallback(QStringLiteral("the secret service holds no entry, the file does"));
        m_queue.push_front(pending);
        runNext();
        return;
    }
    // Done whatever `error` says, and without changing stores: later operations still go to the
    // service.
    if (!m_fallback && pending.op == Op::Remove && fileExists) {
        // Gone from both, so that a signed-out session is not read back from the file.
        FileSecretStore(m_fallbackPath).remove(pending.key);
    }
    switch (pending.op) {
    case Op::Read: {
        ReadResult result;
        if (error == QKeychain::NoError) {
            result.ok = true;
            result.value = data;
        } else if (error == QKeychain::EntryNotFound) {
            result.ok = true;
        } else {
            result.error = errorText;
        }
        if (pending.readCallback)
            pending.readCallback(result);
        break;
    }
    case Op::Write:
    case Op::Remove: {
        const bool ok
            = error == QKeychain::NoError || (pending.op == Op::Remove && error == QKeychain::EntryNotFound);
        if (pending.doneCallback)
            pending.doneCallback(ok, ok ? QString() : errorText);
        break;
    }
    }
    runNext();
}

void KeychainSecretStore::switchToFallback(const QString &reason)
{
    if (m_fallback)
        return;
    if (m_fallbackPath.isEmpty()) {
        m_fallback = new MemorySecretStore(this);
        Log::warning(QStringLiteral("[Secrets] no secret service reachable (") + reason
            + QStringLiteral("); secrets are kept in memory until the app quits"));
        return;
    }
    m_fallback = new FileSecretStore(m_fallbackPath, this);
    Log::warning(QStringLiteral("[Secrets] no secret service reachable (") + reason
        + QStringLiteral("); secrets are kept in a file only this user can read: ") + m_fallbackPath);
}
