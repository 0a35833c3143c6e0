#pragma once

#include "services/logger/log.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <deque>
#include <optional>

// One captured event: its level and its formatted lines (never empty).
struct AppLogRecord {
    Log::Level level = Log::Level::Info;
    QStringList lines;
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

// The process's one logger. Every event is bounded, formatted as a boxed block, written to
// the console (when enabled) and kept in memory for the log page, at most maxRecords blocks.
// Nothing is written to a file. Thread-safe: workers may log; `revision` is announced on
// the logger's own thread.
class AppLogger : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(int recordCount READ recordCount NOTIFY revisionChanged)
public:
    static constexpr int maxRecords = 5000;
    static constexpr int maxMessageChars = 3000;
    static constexpr int maxLineChars = 1200;
    static constexpr int maxStackFrames = 5;
    static inline const QString truncatedMarker = QStringLiteral("...<truncated>");

    explicit AppLogger(bool consoleOutputEnabled = true, QObject *parent = nullptr);
    ~AppLogger() override;

    // Makes this logger the sink of Log:: until it is destroyed.
    void installAsLogSink();

    void d(const QString &message);
    void i(const QString &message);
    void w(const QString &message, const std::optional<QString> &error = std::nullopt,
        const std::optional<QStringList> &stackTrace = std::nullopt);
    void e(const QString &message, const std::optional<QString> &error = std::nullopt,
        const std::optional<QStringList> &stackTrace = std::nullopt);
    void log(Log::Level level, const QString &message, const std::optional<QString> &error = std::nullopt,
        const std::optional<QStringList> &stackTrace = std::nullopt);

    QList<AppLogRecord> records() const;
    int recordCount() const;
    int revision() const;
    Q_INVOKABLE void clearRecords();
    // All records oldest first, separated by an empty line (what the log page copies).
    Q_INVOKABLE QString copyText() const;
    // For the log page: {level: "debug"|"info"|"warning"|"error", text, pageText}, newest
    // first; pageText is the block without its level emoji, which the page draws as an icon
    // (no font here has the emoji).
    Q_INVOKABLE QVariantList recordsNewestFirst() const;

    bool consoleOutputEnabled() const { return m_console; }

    // Pure helpers, public for tests.
    static QString bound(const QString &text, int limit);
    static QString stripColourCodes(const QString &line);
    static QStringList format(Log::Level level, const QString &message, const QDateTime &localTime,
        qint64 sinceStartUs, const std::optional<QString> &error, const QStringList &stackFrames);
    static QStringList currentStackTrace();

Q_SIGNALS:
    void revisionChanged();

private:
    void capture(Log::Level level, const QStringList &lines);
    void announce();

    const bool m_console;
    mutable QMutex m_mutex;
    std::deque<AppLogRecord> m_records;
    int m_revision = 0;
    bool m_sinkInstalled = false;
};
