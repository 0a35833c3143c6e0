#pragma once

#include "services/queue/playback_record.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class PlaybackStore;

// The user's continue, activity and played lists, re-read from the playback store whenever the
// wiring says something they show has changed; explicit episodes are hidden in minor mode.
class ListeningHistoryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    using CurrentUserIdFn = std::function<std::optional<QString>()>;
    using FlagFn = std::function<bool()>;

    ListeningHistoryController(CurrentUserIdFn currentUserId, PlaybackStore *store, FlagFn hideExplicit = {},
        QObject *parent = nullptr);

    const QList<PlaybackRecord> &continueListening() const { return m_continue; }
    const QList<PlaybackRecord> &activity() const { return m_activity; }
    const QList<PlaybackRecord> &playedHistory() const { return m_played; }
    int revision() const { return m_revision; }

    void onInit() { reload(); }
    void reload();
    QCoro::Task<> onUserChanged();

Q_SIGNALS:
    void changed();

private:
    CurrentUserIdFn m_currentUserId;
    PlaybackStore *m_store;
    FlagFn m_hideExplicit;
    QList<PlaybackRecord> m_continue;
    QList<PlaybackRecord> m_activity;
    QList<PlaybackRecord> m_played;
    int m_revision = 0;
};
