#pragma once

#include "services/queue/playback_record.h"
#include "utils/drawn_step.h"
#include "utils/translator.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AudioPlayerService;
class Clock;
class ListeningHistoryController;
class PlayQueueService;
class TempPlaylistService;
struct RssEpisode;

// One row of a queue sheet tab, as drawn.
struct QueueSheetRow {
    QString key; // element key
    QString showId;
    QString guid;
    QString title;
    QString subtitle;
    QString coverUrl;
    double storedProgress = -1; // drawn only strictly between 0 and 1
    bool live = false; // the episode loaded in the player
    QString badge; // translation key or ""
    bool badgeMuted = false;
    bool dimmed = false;
    bool checkmark = false;
    bool operator==(const QueueSheetRow &) const = default;
};

// The rows of one tab for a ListView.
class QueueSheetRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        ShowIdRole,
        GuidRole,
        TitleRole,
        SubtitleRole,
        CoverUrlRole,
        StoredProgressRole,
        LiveRole,
        BadgeRole,
        BadgeMutedRole,
        DimmedRole,
        CheckmarkRole,
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<QueueSheetRow> &rows() const { return m_rows; }
    // Replaces the rows; unchanged rows keep their delegates.
    void setRows(const QList<QueueSheetRow> &rows);
    // Moves a row in place (a drop), so the list does not rebuild under the finger.
    void moveRow(int from, int to);

Q_SIGNALS:
    void countChanged();

private:
    QList<QueueSheetRow> m_rows;
};

// The play queue sheet: the queue (current or parked head and the reorderable rows behind
// it), the temporary playlist of one show, and the played history. Row actions either start
// an episode (the sheet then closes: `closeRequested`) or, from a row's play button, play,
// pause or resume without closing.
class PlayQueueSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QVariantMap head READ head NOTIFY queueChanged)
    Q_PROPERTY(bool hasHead READ hasHead NOTIFY queueChanged)
    Q_PROPERTY(QueueSheetRows *upNext READ upNext CONSTANT)
    Q_PROPERTY(QueueSheetRows *tempRows READ tempRows CONSTANT)
    Q_PROPERTY(QueueSheetRows *historyRows READ historyRows CONSTANT)
    Q_PROPERTY(QString tempState READ tempState NOTIFY tempChanged)
    Q_PROPERTY(QString tempShowTitle READ tempShowTitle NOTIFY tempChanged)
    Q_PROPERTY(bool tempNewestFirst READ tempNewestFirst NOTIFY tempChanged)
    Q_PROPERTY(bool tempParked READ tempParked NOTIFY tempChanged)
    Q_PROPERTY(int tempCurrentIndex READ tempCurrentIndex NOTIFY tempChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playerChanged)
    Q_PROPERTY(QString nowPlayingShowId READ nowPlayingShowId NOTIFY playerChanged)
    Q_PROPERTY(QString nowPlayingGuid READ nowPlayingGuid NOTIFY playerChanged)
    Q_PROPERTY(double liveProgress READ liveProgress NOTIFY liveProgressChanged)
public:
    struct Services {
        AudioPlayerService *player = nullptr;
        PlayQueueService *queue = nullptr;
        TempPlaylistService *tempPlaylist = nullptr;
        ListeningHistoryController *history = nullptr;
        Translator translate;
        Clock *clock = nullptr; // default: the system clock
    };

    explicit PlayQueueSheetController(Services services, QObject *parent = nullptr);

    int tab() const { return m_tab; }
    void setTab(int tab);
    QVariantMap head() const { return m_head; }
    bool hasHead() const { return !m_head.isEmpty(); }
    QueueSheetRows *upNext() const { return m_upNext; }
    QueueSheetRows *tempRows() const { return m_tempRows; }
    QueueSheetRows *historyRows() const { return m_historyRows; }
    // "none" (no playlist), "loading", "error" (no episodes and not loading) or "list".
    QString tempState() const;
    QString tempShowTitle() const;
    bool tempNewestFirst() const;
    bool tempParked() const;
    // The row of the playlist's current episode, or -1.
    int tempCurrentIndex() const;
    bool playing() const;
    QString nowPlayingShowId() const;
    QString nowPlayingGuid() const;
    double liveProgress() const;

    // The tab the sheet opens on: the temporary list while it is engaged, else the queue.
    static int initialTab(const TempPlaylistService *temp);

    // Queue tab. `index` counts the head as 0; the up-next row i is index i + 1.
    Q_INVOKABLE void playQueueAt(int index);
    Q_INVOKABLE void removeUpNext(int row);
    Q_INVOKABLE void moveUpNext(int from, int to);
    // Temporary list tab.
    Q_INVOKABLE void tempShown(); // the tab's first showing: load its episodes
    Q_INVOKABLE void playTemp(int row);
    Q_INVOKABLE void toggleTempDirection();
    Q_INVOKABLE void clearTemp();
    Q_INVOKABLE void retryTemp();
    // History tab.
    Q_INVOKABLE void playHistory(int row);
    // A row's round play button: pause its playing episode, resume it when loaded and paused,
    // else the row's own start (`tab` 0 queue with the head as row 0, 1 temp, 2 history).
    Q_INVOKABLE void rowPlayPressed(int tab, int row);
    Q_INVOKABLE bool rowIsPlaying(const QString &showId, const QString &guid) const;

Q_SIGNALS:
    void tabChanged();
    void queueChanged();
    void tempChanged();
    void historyChanged();
    void playerChanged();
    void liveProgressChanged();

private:
    void rebuildQueue();
    void rebuildTemp();
    void rebuildHistory();
    QueueSheetRow rowOf(const PlaybackRecord &record, const QString &keyPrefix) const;
    QString joinSubtitle(const std::optional<QString> &first, const std::optional<QString> &second) const;
    bool isNowPlaying(const QString &showId, const QString &guid) const;
    std::optional<RssEpisode> tempEpisodeAt(int row) const;

    QPointer<AudioPlayerService> m_player;
    QPointer<PlayQueueService> m_queue;
    QPointer<TempPlaylistService> m_temp;
    QPointer<ListeningHistoryController> m_history;
    Translator m_tr;
    Clock *m_clock;
    int m_tab = 0;
    DrawnStep m_liveStep;
    bool m_tempLoadAsked = false;
    QVariantMap m_head;
    QueueSheetRows *m_upNext;
    QueueSheetRows *m_tempRows;
    QueueSheetRows *m_historyRows;
    QList<PlaybackRecord> m_historyRecords;
};
