/*
 * Formats a log message as a boxed block of lines, writes it to stderr if the console is enabled,
 * and keeps it in a bounded in-memory list for display and copying. The calls d(), i(), w(), e()
 * and the installed log sink all meet in log(), which goes through format() and then capture().
 * The records and the revision counter are shared between threads under one mutex, and change
 * signals are sent on the thread that owns the logger.
 */
#include "app_logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QVariantMap>
#include <cstdio>
#include <execinfo.h>

namespace {

// A corner and 79 dashes make each rule 80 characters wide.
const QString topRule = QStringLiteral("┌") + QString(79, QChar(0x2500));
const QString middleRule = QStringLiteral("├") + QString(79, QChar(0x2504));
const QString bottomRule = QStringLiteral("└") + QString(79, QChar(0x2500));
const QString contentPrefix = QStringLiteral("│ ");

// The process's first formatter sets the origin of the "(+...)" elapsed time.
QElapsedTimer &processStart()
{
    // A local static is initialised once, even when several threads get here together. The timer
    // measures elapsed time, so it does not depend on the displayed clock time.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

QString emoji(Log::Level level)
{
    switch (level) {
    case Log::Level::Debug:
        return QStringLiteral("🐛");
    case Log::Level::Info:
        return QStringLiteral("💡");
    case Log::Level::Warning:
        return QStringLiteral("⚠️");
    case Log::Level::Error:
        return QStringLiteral("⛔");
    }
    return {};
}

QString levelName(Log::Level level)
{
    switch (level) {
    case Log::Level::Debug:
        return QStringLiteral("debug");
    case Log::Level::Info:
        return QStringLiteral("info");
    case Log::Level::Warning:
        return QStringLiteral("warning");
    case Log::Level::Error:
        return QStringLiteral("error");
    }
    return {};
}

QString elapsedText(qint64 us)
{
    // 3723000045 microseconds give "1:02:03.000045". Hours are not padded and do not wrap at 24.
    const qint64 micros = us % 1000000;
    const qint64 totalSeconds = us / 1000000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(totalSeconds / 3600)
        .arg((totalSeconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

bool isOwnOrCoreFrame(const QString &frame)
{
    // Matched as substrings of the raw symbol text. "Log5write" is the mangled form, since
    // backtrace_symbols() does not demangle names.
    static const QStringList skipped = {
        QStringLiteral("AppLogger"),
        QStringLiteral("Log5write"),
        QStringLiteral("Log::"),
        QStringLiteral("libc.so"),
        QStringLiteral("libstdc++"),
        QStringLiteral("libasan"),
        QStringLiteral("libubsan"),
        QStringLiteral("ld-linux"),
    };
    for (const QString &s : skipped) {
        if (frame.contains(s))
            return true;
    }
    return false;
}

} // namespace

AppLogger::AppLogger(bool consoleOutputEnabled, QObject *parent)
    : QObject(parent)
    , m_console(consoleOutputEnabled)
{
    // Called for its side effect: it starts the elapsed clock now and not at the first message.
    processStart();
}

AppLogger::~AppLogger()
{
    // The sink holds a plain pointer to this logger, so it must be removed before the object is
    // gone.
    if (m_sinkInstalled)
        Log::setSink({});
}

void AppLogger::installAsLogSink()
{
    m_sinkInstalled = true;
    Log::setSink([this](Log::Level level, const QString &message) { log(level, message); });
}

void AppLogger::d(const QString &message)
{
    log(Log::Level::Debug, message);
}

void AppLogger::i(const QString &message)
{
    log(Log::Level::Info, message);
}

void AppLogger::w(
    const QString &message, const std::optional<QString> &error, const std::optional<QStringList> &stackTrace)
{
    log(Log::Level::Warning, message, error, stackTrace);
}

void AppLogger::e(
    const QString &message, const std::optional<QString> &error, const std::optional<QStringList> &stackTrace)
{
    log(Log::Level::Error, message, error, stackTrace);
}

void AppLogger::log(Log::Level level, const QString &message, const std::optional<QString> &error,
    const std::optional<QStringList> &stackTrace)
{
    QStringList frames;
    // Frames go with an error: without one no trace is taken, and a passed stack trace is not
    // used.
    if (error) {
        const QStringList source = stackTrace ? *stackTrace : currentStackTrace();
        for (const QString &raw : source) {
            const QString frame = raw.trimmed();
            // Skipped frames do not count towards maxStackFrames, so the limit is spent on the
            // frames that remain.
            if (frame.isEmpty() || isOwnOrCoreFrame(frame))
                continue;
            frames.append(frame);
            if (frames.size() == maxStackFrames)
                break;
        }
    }
    // The message is bounded before it is split into lines, so the limit covers the whole text.
    // Nanoseconds are divided down to the microseconds that format() expects.
    const QStringList lines = format(level, bound(message, maxMessageChars), QDateTime::currentDateTime(),
        processStart().nsecsElapsed() / 1000, error, frames);
    if (m_console) {
        QString block;
        for (const QString &line : lines)
            block += stripColourCodes(line) + QLatin1Char('\n');
        const QByteArray bytes = block.toUtf8();
        // The block goes out in one call so that blocks from different threads do not mix line by
        // line, and the flush gets it out even if the process ends soon after.
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    capture(level, lines);
}

QString AppLogger::bound(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    const int markerSize = int(truncatedMarker.size());
    // When the marker itself would not fit, the text is simply cut. Otherwise the marker counts
    // towards the limit: with a limit of 100 and a marker of 5 units, 95 units of text remain.
    if (limit <= markerSize)
        return text.left(limit);
    return text.left(limit - markerSize) + truncatedMarker;
}

QString AppLogger::stripColourCodes(const QString &line)
{
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    // Most lines have no escape character, so the pattern is run only when one is present.
    if (!line.contains(QChar(0x1b)))
        return line;
    QString out = line;
    out.remove(colour);
    return out;
}

QStringList AppLogger::format(Log::Level level, const QString &message, const QDateTime &localTime,
    qint64 sinceStartUs, const std::optional<QString> &error, const QStringList &stackFrames)
{
    static const QRegularExpression frameNumber(QStringLiteral("^#\\d+\\s*"));
    QStringList lines { topRule };
    if (error) {
        // The error and its frames come first in the block, then the time, then the message.
        for (const QString &line : error->split(QLatin1Char('\n')))
            lines.append(contentPrefix + line);
        lines.append(middleRule);
        for (int i = 0; i < stackFrames.size(); ++i) {
            QString frame = stackFrames.at(i);
            // Filtering leaves gaps in the incoming numbers, so an old "#7" is removed and the
            // frames are counted again from 0.
            frame.remove(frameNumber);
            lines.append(
                contentPrefix + QLatin1Char('#') + QString::number(i) + QStringLiteral("   ") + frame);
        }
        lines.append(middleRule);
    }
    lines.append(contentPrefix + localTime.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" (+")
        + elapsedText(sinceStartUs) + QLatin1Char(')'));
    lines.append(middleRule);
    // Repeated on each line of a multi-line message. recordsNewestFirst() looks for exactly this
    // prefix, so the two must change together.
    const QString prefix = contentPrefix + emoji(level) + QLatin1Char(' ');
    for (const QString &line : message.split(QLatin1Char('\n')))
        lines.append(prefix + line);
    lines.append(bottomRule);
    return lines;
}

QStringList AppLogger::currentStackTrace()
{
    void *addresses[32];
    // At most 32 addresses are taken, counted from the innermost call, so the outer end of a
    // deeper stack is missing.
    const int count = ::backtrace(addresses, 32);
    QStringList frames;
    char **symbols = ::backtrace_symbols(addresses, count);
    if (!symbols)
        return frames;
    for (int i = 0; i < count; ++i)
        frames.append(QString::fromLocal8Bit(symbols[i]));
    // backtrace_symbols() allocates the array and its texts as one block, so the single texts must
    // not be freed.
    std::free(symbols);
    return frames;
}

void AppLogger::capture(Log::Level level, const QStringList &formatted)
{
    AppLogRecord record;
    record.level = level;
    for (const QString &raw : formatted) {
        // Colour codes are removed before bounding, so they neither use up the limit nor get cut
        // in half.
        const QString line = bound(stripColourCodes(raw), maxLineChars);
        if (!line.isEmpty())
            record.lines.append(line);
    }
    if (record.lines.isEmpty())
        return;
    {
        // The lock ends before announce(): a slot that runs directly and calls records() needs the
        // same mutex.
        QMutexLocker lock(&m_mutex);
        m_records.push_back(std::move(record));
        // The oldest records are dropped first. Once the list is full its count stays the same, so
        // the revision is what shows that the contents changed.
        while (m_records.size() > size_t(maxRecords))
            m_records.pop_front();
        ++m_revision;
    }
    announce();
}

void AppLogger::announce()
{
    // On the owner's thread listeners run before the logging call returns. From another thread the
    // signal is queued and needs the owner's event loop to run.
    if (QThread::currentThread() == thread())
        Q_EMIT revisionChanged();
    else
        QMetaObject::invokeMethod(this, &AppLogger::revisionChanged, Qt::QueuedConnection);
}

QList<AppLogRecord> AppLogger::records() const
{
    QMutexLocker lock(&m_mutex);
    // A copy, so callers can go through it without the lock while other threads keep logging.
    return QList<AppLogRecord>(m_records.begin(), m_records.end());
}

int AppLogger::recordCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_records.size());
}

int AppLogger::revision() const
{
    QMutexLocker lock(&m_mutex);
    return m_revision;
}

void AppLogger::clearRecords()
{
    {
        QMutexLocker lock(&m_mutex);
        m_records.clear();
        // Clearing raises the revision instead of resetting it, so a viewer never takes the
        // emptied list for an earlier state.
        ++m_revision;
    }
    announce();
}

QString AppLogger::copyText() const
{
    QStringList texts;
    // Works on one snapshot, oldest first, with an empty line between records.
    for (const AppLogRecord &r : records())
        texts.append(r.text());
    return texts.join(QStringLiteral("\n\n"));
}

QVariantList AppLogger::recordsNewestFirst() const
{
    const QList<AppLogRecord> all = records();
    QVariantList out;
    out.reserve(all.size());
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        // For the page text "│ 💡 hello" becomes "│ hello", as the level is given separately. The
        // "text" entry keeps the symbol, and so does copyText().
        const QString marked = contentPrefix + emoji(it->level) + QLatin1Char(' ');
        QStringList pageLines = it->lines;
        for (QString &line : pageLines)
            if (line.startsWith(marked))
                line.replace(0, marked.size(), contentPrefix);
        out.append(QVariantMap { { QStringLiteral("level"), levelName(it->level) },
            { QStringLiteral("text"), it->text() },
            { QStringLiteral("pageText"), pageLines.join(QLatin1Char('\n')) } });
    }
    return out;
}
