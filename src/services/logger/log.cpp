/*
 * Hands each message to one process-wide sink, or to Qt's logging functions while the sink is
 * empty.
 */
#include "log.h"

#include <QDebug>
#include <QMutex>

namespace Log {
namespace {
QMutex &sinkMutex()
{
    static QMutex m;
    return m;
}
Sink &sinkRef()
{
    static Sink s;
    return s;
}
} // namespace

void setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    sinkRef() = std::move(sink);
}

void write(Level level, const QString &message)
{
    Sink sink;
    {
        // The sink is copied under the lock but called outside it: the mutex is not recursive, so
        // a sink that logs would otherwise deadlock.
        QMutexLocker lock(&sinkMutex());
        sink = sinkRef();
    }
    if (sink) {
        sink(level, message);
        return;
    }
    switch (level) {
    case Level::Debug: qDebug().noquote() << message; break;
    case Level::Info: qInfo().noquote() << message; break;
    case Level::Warning: qWarning().noquote() << message; break;
    case Level::Error: qCritical().noquote() << message; break;
    }
}

} // namespace Log
