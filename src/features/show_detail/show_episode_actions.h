#pragma once

#include "models/episode_detail_arguments.h"
#include "services/queue/playback_record.h"
#include "shell/navigation/app_nav.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class Clock;
class ShowDetailController;

// What the rows' actions reach; the wiring fills it from the registered services.
struct ShowEpisodeActionServices {
    // PlayQueueService::playNext. None (no queue): Play Next does nothing.
    std::function<QCoro::Task<bool>(PlaybackRecord)> playNext;
    // Pushes "/episode" into the Discover tab.
    std::function<void(const EpisodeDetailArguments &)> openEpisode;
    // AppNav::openEpisodePlayer: the episode page with subtitles, playing.
    std::function<void(const AppNav::EpisodePlayerRequest &)> openPlayer;
    // A notice in the pane of `context`.
    std::function<void(
        QObject *context, const QString &title, const QString &message, int durationMs, bool closePrevious)>
        notify;
    const Clock *clock = nullptr; // none: the system clock
    Translator translate;
};

// The actions of a show's episode rows (show page, in-show search): open, play, play next,
// save, and the rows' texts (age, length, search hits). Episodes are looked up by guid in the
// controller's feed list; a notice is shown only while the row that asked still exists.
class ShowEpisodeActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ShowScreens")
    Q_PROPERTY(bool canPlayNext READ canPlayNext CONSTANT)
public:
    static constexpr int queuedNoticeMs = 2000;

    ShowEpisodeActions(
        ShowDetailController *controller, ShowEpisodeActionServices services, QObject *parent = nullptr);

    bool canPlayNext() const { return bool(m_services.playNext); }

    // Builders, for tests and the other entry points.
    EpisodeDetailArguments detailArguments(const RssEpisode &episode) const;
    AppNav::EpisodePlayerRequest playerRequest(const RssEpisode &episode) const;
    PlaybackRecord playbackRecord(const RssEpisode &episode) const;

    QCoro::Task<> playNextEpisode(RssEpisode episode, QPointer<QObject> row);
    QCoro::Task<> saveEpisode(RssEpisode episode, QPointer<QObject> row);

    // From QML (`row` is the asking row item; its notice waits for nothing once it is gone).
    Q_INVOKABLE void open(const QString &guid);
    Q_INVOKABLE void play(const QString &guid);
    Q_INVOKABLE void playNext(const QString &guid, QObject *row);
    Q_INVOKABLE void save(const QString &guid, QObject *row);

    // "" when there is nothing to show (a row of an episode without a date passes undefined).
    Q_INVOKABLE QString timeLabel(const QVariant &publishedAt) const;
    Q_INVOKABLE QString durationLabel(const QVariant &durationMs) const;
    // Styled text with the pattern's hits in `color` (the pattern is matched ignoring case).
    Q_INVOKABLE QString highlighted(const QString &text, const QString &pattern, const QString &color) const;

private:
    const Clock &clock() const;
    QPointer<ShowDetailController> m_controller;
    ShowEpisodeActionServices m_services;
};
