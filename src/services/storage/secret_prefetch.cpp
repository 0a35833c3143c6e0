/*
 * Runs one secret read on a worker thread and hands its answer to at most one taker on the
 * application's side. start() launches the read, answer() stores the result under the mutex, and
 * either take() or deliver() posts or makes the callback, depending on which came first. All of
 * them share one process-wide state, and a generation number ties each answer to the start that
 * asked for it. stop() must run before another start() has an effect.
 */
#include "secret_prefetch.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <qt6keychain/keychain.h>

namespace SecretPrefetch {
namespace {

struct State {
    QMutex mutex;
    int generation = 0; // a stopped prefetch's late answer is not the next one's
    bool started = false;
    bool available = false; // started, neither taken nor dropped
    bool answered = false;
    QString key;
    SecretStore::ReadResult result;
    QPointer<QObject> context;
    SecretStore::ReadCallback waiting;
    QThread *thread = nullptr;
};

State &state()
{
    static State s;
    return s;
}

// On the application's thread: the taker's callback, once the answer is there.
void deliver(int generation)
{
    State &s = state();
    SecretStore::ReadCallback done;
    QPointer<QObject> context;
    SecretStore::ReadResult result;
    {
        QMutexLocker lock(&s.mutex);
        if (generation != s.generation || !s.waiting)
            return;
        done = std::move(s.waiting);
        s.waiting = {};
        context = s.context;
        result = s.result;
    }
    // Called with the mutex released, so the callback may itself call take(), drop() or stop()
    // without deadlock.
    if (context)
        done(result);
}

// On the worker thread.
void answer(int generation, const SecretStore::ReadResult &result)
{
    State &s = state();
    {
        QMutexLocker lock(&s.mutex);
        // A read begun in generation 0 that answers after stop() has raised the number to 1 is
        // discarded here, as is a second answer to the same read.
        if (generation != s.generation || s.answered)
            return;
        s.answered = true;
        s.result = result;
    }
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [generation] { deliver(generation); }, Qt::QueuedConnection);
}

} // namespace

void start(const QString &key, Reader read)
{
    State &s = state();
    auto *app = QCoreApplication::instance();
    if (!app || !read)
        return;
    // Held to the end, so that the worker's answer cannot be recorded before the state is
    // complete.
    QMutexLocker lock(&s.mutex);
    if (s.started)
        return;
    s.started = true;
    s.available = true;
    s.answered = false;
    s.key = key;
    s.result = {};
    s.thread = new QThread;
    s.thread->setObjectName(QStringLiteral("secret-prefetch"));
    auto *worker = new QObject;
    worker->moveToThread(s.thread);
    // The worker owns what the reader parents to it, so deleting it at the thread's end also ends
    // an unfinished job.
    QObject::connect(s.thread, &QThread::finished, worker, &QObject::deleteLater);
    // Direct, because a queued call would need the event loop that is just ending.
    QObject::connect(
        app, &QCoreApplication::aboutToQuit, app, [] { stop(); },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    s.thread->start();
    const int generation = s.generation;
    QMetaObject::invokeMethod(
        worker,
        [worker, key, read = std::move(read), generation] {
            read(key, worker, [generation](const SecretStore::ReadResult &r) { answer(generation, r); });
        },
        Qt::QueuedConnection);
}

void start(const QString &key, const QString &service)
{
    start(key, [service](const QString &key, QObject *parent, SecretStore::ReadCallback done) {
        // The store's own check, so that without a service its first read decides the fallback.
        if (!KeychainSecretStore::sessionBusKnown() || !KeychainSecretStore::secretServiceOnBus()) {
            // A default result has `ok` false, which tells the taker to read for itself.
            done({});
            return;
        }
        auto *job = new QKeychain::ReadPasswordJob(service, parent);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, parent, [done](QKeychain::Job *finished) {
            const auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
            done(KeychainSecretStore::readResult(read->error(), read->errorString(), read->textData()));
        });
        job->start();
    });
}

bool take(const QString &key, QObject *context, SecretStore::ReadCallback done)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.available || key != s.key || !context)
        return false;
    // Cleared on the first success, so a second take() of the same key returns false.
    s.available = false;
    // With the answer already stored, the call is posted to `context`, and Qt discards it if that
    // object dies first. Otherwise the callback is parked for deliver().
    if (s.answered) {
        const SecretStore::ReadResult result = s.result;
        QMetaObject::invokeMethod(
            context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
        return true;
    }
    s.context = context;
    s.waiting = std::move(done);
    return true;
}

void drop()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // The read itself goes on and its answer is kept but can no longer be taken. `started` stays
    // set, so a new start() is still ignored until stop().
    s.available = false;
}

void stop()
{
    State &s = state();
    QThread *thread = nullptr;
    {
        QMutexLocker lock(&s.mutex);
        thread = s.thread;
        s.thread = nullptr;
        // Makes answers and deliveries already on their way stale.
        ++s.generation;
        s.started = false;
        s.available = false;
        s.answered = false;
        s.waiting = {};
        s.context = nullptr;
    }
    if (!thread)
        return;
    // Outside the lock: the worker needs the mutex in answer(), and waiting with it held would
    // stall both. After 3000 ms the thread object is left alone, since destroying a running
    // QThread aborts the process.
    thread->quit();
    // A read stuck on the secret service (a prompt nobody answers) must not hold the exit.
    if (thread->wait(3000))
        delete thread;
}

} // namespace SecretPrefetch
