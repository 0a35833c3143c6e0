#pragma once

#include "models/transcript_status.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// The app-wide cache of episodes' transcript statuses. Requests made during one pass of the
// event loop go out together, in chunks of at most 200 sent one after another, and an episode
// is fetched once until refreshAll() (or until its chunk fails). Nothing is persisted.
class TranscriptStatusStore : public QObject {
    Q_OBJECT
    // Bumped on every published change, so bindings that read statusOf() re-evaluate.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static constexpr qsizetype chunkSize = 200;

    // One status per ref, in order (the backend's batch call; none for refs it left out).
    using FetchBatch = std::function<QCoro::Task<QList<EpisodeTranscriptStatus>>(QList<TranscriptRef>)>;
    // Told every status received (the downloads' subtitle backfill).
    using OnStatus = std::function<void(const EpisodeTranscriptStatus &)>;

    TranscriptStatusStore(FetchBatch fetchBatch, OnStatus onStatus, QObject *parent = nullptr);

    // Asks for a one-time fetch; returns at once. Empty ids, and refs fetched, queued or put
    // before, are ignored.
    Q_INVOKABLE void requestStatus(const QString &showId, const QString &rssGuid);
    std::optional<TranscriptStatus> statusOf(const QString &showId, const QString &rssGuid) const;
    // Ready, with a known language set that lacks `lang` (an empty set included).
    Q_INVOKABLE bool isOriginalOnly(const QString &showId, const QString &rssGuid, const QString &lang) const;
    // "none", "queued", "processing", "ready", or "" when nothing is known (for QML).
    Q_INVOKABLE QString statusNameOf(const QString &showId, const QString &rssGuid) const;
    // A status learned elsewhere (transcription polls); the ref then counts as fetched.
    void put(
        const QString &showId, const QString &rssGuid, TranscriptStatus status, const QStringList &langs);
    // Fetches every ref fetched so far again; entries keep their old values where a chunk fails.
    QCoro::Task<> refreshAll();

    // Keyed by TranscriptRef::key() ("show|guid").
    const QHash<QString, TranscriptStatus> &statuses() const { return m_statuses; }
    const QHash<QString, QStringList> &langs() const { return m_langs; }
    int revision() const { return m_revision; }

Q_SIGNALS:
    void statusesChanged();
    void langsChanged();
    void revisionChanged();

private:
    void flush();
    QCoro::Task<> fetchStatuses(QList<TranscriptRef> refs);
    void bump();

    FetchBatch m_fetchBatch;
    OnStatus m_onStatus;
    QHash<QString, TranscriptStatus> m_statuses;
    QHash<QString, QStringList> m_langs;
    // Fetched (or being fetched, or put), with the order they were added in.
    QHash<TranscriptRef, quint64> m_fetched;
    quint64 m_nextOrder = 0;
    QList<TranscriptRef> m_queued;
    QSet<TranscriptRef> m_queuedSet;
    bool m_flushScheduled = false;
    int m_revision = 0;
};
