#pragma once

#include "secret_store.h"

#include <QObject>
#include <QString>
#include <functional>

// One secret read on a worker thread while the window opens: the start-up reads the stored
// session before the first page, and the secret service's answer (loading its library, the
// session's key exchange, the service's own start) otherwise keeps the main thread waiting.
// The desktop store takes the answer for its first operation when that is a read of the same
// key; any other first operation drops it. A store given an answer that is not `ok` reads
// again for itself (and falls back as it would).
namespace SecretPrefetch {

// Reads `key` with `read` on the worker thread; `read` answers through `done`, on that thread,
// at most once, and parents what it makes to `parent` (ended with the thread). One prefetch per
// process: a second start before `stop` is ignored.
using Reader = std::function<void(const QString &key, QObject *parent, SecretStore::ReadCallback done)>;
void start(const QString &key, Reader read);
// The desktop's secret service, as KeychainSecretStore reads it; not `ok` when no service is on
// the session bus (the fallback is the store's own decision).
void start(const QString &key, const QString &service);

// On the application's thread. When a prefetch of `key` is waiting to be taken: takes it, calls
// `done` (while `context` lives) once its answer is there, never inside this call, and returns
// true. False otherwise.
bool take(const QString &key, QObject *context, SecretStore::ReadCallback done);
// Drops a prefetch not yet taken (a write or another key came first).
void drop();
// Ends the worker thread; at the application's end, or in tests before another start.
void stop();

} // namespace SecretPrefetch
