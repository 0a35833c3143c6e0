#include "secret_store.h"

#include "services/logger/log.h"

#include <QMetaObject>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace {
template<typename F> void later(QObject *context, F &&f)
{
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}
} // namespace

void MemorySecretStore::read(const QString &key, ReadCallback callback)
{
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

std::optional<QString> MemorySecretStore::peek(const QString &key) const
{
    auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

KeychainSecretStore::KeychainSecretStore(const QString &service, QObject *parent)
    : SecretStore(parent)
    , m_service(service)
{ }

KeychainSecretStore::~KeychainSecretStore() = default;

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
    if (!m_running)
        later(this, [this] { runNext(); });
}

void KeychainSecretStore::runNext()
{
    if (m_running || m_queue.empty())
        return;
    const Pending pending = m_queue.front();
    m_queue.pop_front();
    if (m_fallback) {
        // Same order guarantees: the memory store answers on the next turn.
        m_running = true;
        auto done = [this](bool, const QString &) {
            m_running = false;
            runNext();
        };
        switch (pending.op) {
        case Op::Read:
            m_memory.read(pending.key, [this, pending](const ReadResult &r) {
                if (pending.readCallback)
                    pending.readCallback(r);
                m_running = false;
                runNext();
            });
            break;
        case Op::Write:
            m_memory.write(pending.key, pending.value, [pending, done](bool ok, const QString &e) {
                if (pending.doneCallback)
                    pending.doneCallback(ok, e);
                done(ok, e);
            });
            break;
        case Op::Remove:
            m_memory.remove(pending.key, [pending, done](bool ok, const QString &e) {
                if (pending.doneCallback)
                    pending.doneCallback(ok, e);
                done(ok, e);
            });
            break;
        }
        return;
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
    job->setInsecureFallback(false);
    job->setKey(pending.key);
    m_running = true;
    connect(job, &QKeychain::Job::finished, this, [this, pending](QKeychain::Job *finished) {
        QString data;
        if (auto *r = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            data = r->textData();
        finish(pending, finished->error(), finished->errorString(), data);
    });
    job->start();
}

void KeychainSecretStore::finish(
    const Pending &pending, int error, const QString &errorText, const QString &data)
{
    m_running = false;
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError
        || error == QKeychain::NotImplemented) {
        switchToMemory(errorText);
        m_queue.push_front(pending); // answered by the memory store
        runNext();
        return;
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

void KeychainSecretStore::switchToMemory(const QString &reason)
{
    if (m_fallback)
        return;
    m_fallback = true;
    Log::warning(QStringLiteral("[Secrets] no secret service reachable (") + reason
        + QStringLiteral("); secrets are kept in memory until the app quits"));
}
