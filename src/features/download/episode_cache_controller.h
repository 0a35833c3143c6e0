#pragma once

#include "models/rss_episode.h"
#include "services/download/episode_download_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class CellularConsentWaiter;

// The round download button of an episode: what it shows follows the download service's
// status and progress of (show id, guid); a tap starts a download through the gates (sign-in,
// at least 1 GiB free, consent on a cellular-only link), cancels a running one at once, or
// asks before deleting a finished one. The gates' dialogs are the view's; it answers them here.
class EpisodeCacheController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QVariant episode READ episode WRITE setEpisode NOTIFY inputsChanged)
    Q_PROPERTY(QString showId READ showId WRITE setShowId NOTIFY inputsChanged)
    Q_PROPERTY(QString showTitle READ showTitle WRITE setShowTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString fallbackCoverUrl READ fallbackCoverUrl WRITE setFallbackCoverUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString guid READ guid NOTIFY inputsChanged)
    Q_PROPERTY(QString episodeTitle READ episodeTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString look READ look NOTIFY stateChanged)
    Q_PROPERTY(double ringValue READ ringValue NOTIFY stateChanged)
    Q_PROPERTY(int percent READ percent NOTIFY stateChanged)
    Q_PROPERTY(QString labelKey READ labelKey NOTIFY stateChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY stateChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
public:
    static constexpr qint64 minimumFreeBytes = 1'073'741'824; // 1 GiB

    struct Services {
        EpisodeDownloadService *downloads = nullptr; // none: the button is not shown
        std::function<QCoro::Task<bool>()> requireLogin; // empty: let through
        // Free bytes of the data volume; nothing when they cannot be read (counts as enough).
        std::function<QCoro::Task<std::optional<qint64>>()> freeDiskBytes;
    };

    explicit EpisodeCacheController(Services services, QObject *parent = nullptr);
    ~EpisodeCacheController() override;

    bool available() const { return m_downloads != nullptr; }
    QVariant episode() const { return m_episodeValue; }
    void setEpisode(const QVariant &episode);
    QString showId() const { return m_showId; }
    void setShowId(const QString &showId);
    QString showTitle() const { return m_showTitle; }
    void setShowTitle(const QString &title);
    QString fallbackCoverUrl() const { return m_fallbackCover; }
    void setFallbackCoverUrl(const QString &url);
    QString guid() const { return m_episode.guid; }
    QString episodeTitle() const { return m_episode.title; }

    // "none" (download), "progress" (queued or running: cancel), "done" (delete), or "" when
    // there is no download service.
    QString look() const;
    double ringValue() const; // the progress clamped to 0.02..1
    int percent() const; // the progress in whole percent, halves away from zero
    QString labelKey() const;
    QString accessibleValue() const; // percent + "%" while in progress, else ""
    bool starting() const { return m_starting; }

    // A tap on the button.
    Q_INVOKABLE void activate();
    // The delete confirmation answered "Delete".
    Q_INVOKABLE void confirmDelete();
    // The cellular dialog's answer; `dontAsk` with `proceed` turns the permission on.
    Q_INVOKABLE void answerCellularConsent(bool proceed, bool dontAsk);

    // The fields of an episode given as an RssEpisode or as a map of its fields (guid, title,
    // audioUrl, durationMs, imageUrl, explicit, guidIsFallback, description).
    static RssEpisode episodeFromVariant(const QVariant &value);
    static double ringValueFor(double progress);
    static int percentFor(double progress);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    void startingChanged();
    void lowSpaceNoticeRequested();
    void cellularConsentRequested();
    void deleteConfirmRequested();

private:
    friend struct CacheStartRun;
    void setStarting(bool starting);
    std::optional<EpisodeDownloadStatus> status() const;

    QPointer<EpisodeDownloadService> m_downloads;
    Services m_services;
    QVariant m_episodeValue;
    RssEpisode m_episode;
    QString m_showId;
    QString m_showTitle;
    QString m_fallbackCover;
    bool m_starting = false;
    std::weak_ptr<CellularConsentWaiter> m_consent;
};

// Carries the cellular dialog's answer to the start that waits for it.
class CellularConsentWaiter : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool proceed = false;
    void answer(bool value)
    {
        if (done)
            return;
        done = true;
        proceed = value;
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();
};
