/*
 * Turns the service's record for one (show id, guid) into what the download button shows, and a
 * tap into a start, a cancel or a delete request. A start runs as a coroutine that can outlive the
 * button: sign-in, disk space, then cellular consent, and last the enqueue. m_starting keeps a
 * second start out meanwhile. The consent dialog answers through a waiter owned by the coroutine,
 * which the controller reaches by weak pointer.
 */
#include "features/download/episode_cache_controller.h"

#include "app/wiring/gates.h"

#include <QCoroSignal>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

EpisodeCacheController::EpisodeCacheController(Services services, QObject *parent)
    : QObject(parent)
    , m_downloads(services.downloads)
    , m_services(std::move(services))
{
    if (!m_downloads)
        return;
    auto *downloads = m_downloads.data();
    // Only this episode's key redraws the button; the revision covers records that came or went.
    auto follow = [this](const QString &key) {
        if (!m_showId.isEmpty() && key == EpisodeDownloadService::keyOf(m_showId, m_episode.guid))
            Q_EMIT stateChanged();
    };
    connect(downloads, &EpisodeDownloadService::statusChanged, this, follow);
    // The progress value is dropped here; the getters read it again from the service.
    connect(downloads, &EpisodeDownloadService::progressChanged, this,
        [follow](const QString &key, double) { follow(key); });
    connect(downloads, &EpisodeDownloadService::revisionChanged, this, &EpisodeCacheController::stateChanged);
}

// The queued lambda holds the waiter, so it lives until the refusal is delivered. Without an
// answer the coroutine would stay suspended.
EpisodeCacheController::~EpisodeCacheController()
{
    // A start waiting on the dialog gives up, after this object is gone.
    if (auto waiter = m_consent.lock())
        QMetaObject::invokeMethod(
            waiter.get(), [waiter] { waiter->answer(false); }, Qt::QueuedConnection);
}

// Has no equality check, so setting the same episode notifies again. The guid is half of the
// download key, hence stateChanged too.
void EpisodeCacheController::setEpisode(const QVariant &episode)
{
    m_episodeValue = episode;
    m_episode = episodeFromVariant(episode);
    Q_EMIT inputsChanged();
    Q_EMIT stateChanged();
}

void EpisodeCacheController::setShowId(const QString &showId)
{
    if (m_showId == showId)
        return;
    m_showId = showId;
    Q_EMIT inputsChanged();
    Q_EMIT stateChanged();
}

void EpisodeCacheController::setShowTitle(const QString &title)
{
    if (m_showTitle == title)
        return;
    m_showTitle = title;
    Q_EMIT inputsChanged();
}

void EpisodeCacheController::setFallbackCoverUrl(const QString &url)
{
    if (m_fallbackCover == url)
        return;
    m_fallbackCover = url;
    Q_EMIT inputsChanged();
}

// Empty when the service or half of the key is missing, as well as when there is no record.
std::optional<EpisodeDownloadStatus> EpisodeCacheController::status() const
{
    if (!m_downloads || m_showId.isEmpty() || m_episode.guid.isEmpty())
        return std::nullopt;
    return m_downloads->statusOf(m_showId, m_episode.guid);
}

QString EpisodeCacheController::look() const
{
    if (!m_downloads)
        return {};
    const auto s = status();
    if (!s)
        return QStringLiteral("none");
    // Any status but Done reads as progress, so a tap on it cancels.
    return *s == EpisodeDownloadStatus::Done ? QStringLiteral("done") : QStringLiteral("progress");
}

// Non-finite input becomes 0 first, since std::clamp would pass NaN through: 0 and NaN give 0.02,
// 0.5 stays, 1.7 gives 1.
double EpisodeCacheController::ringValueFor(double progress)
{
    if (!std::isfinite(progress))
        progress = 0;
    return std::clamp(progress, 0.02, 1.0);
}

// 0.125 gives 12.5 and rounds to 13; 1.7 gives 100.
int EpisodeCacheController::percentFor(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    return int(std::round(std::clamp(progress, 0.0, 1.0) * 100.0));
}

double EpisodeCacheController::ringValue() const
{
    return m_downloads ? ringValueFor(m_downloads->progressOf(m_showId, m_episode.guid)) : 0.02;
}

int EpisodeCacheController::percent() const
{
    return m_downloads ? percentFor(m_downloads->progressOf(m_showId, m_episode.guid)) : 0;
}

QString EpisodeCacheController::labelKey() const
{
    const QString l = look();
    if (l == u"progress")
        return QStringLiteral("a11y.cancelCache");
    if (l == u"done")
        return QStringLiteral("download.delete.title");
    return QStringLiteral("a11y.cache");
}

QString EpisodeCacheController::accessibleValue() const
{
    return look() == u"progress" ? QString::number(percent()) + u'%' : QString();
}

void EpisodeCacheController::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    m_starting = starting;
    Q_EMIT startingChanged();
}

// The gates run detached from the button: it may leave the screen while they wait. What the
// button shows (the notice, the dialog) needs it; the enqueue does not.
struct CacheStartRun {
    // Parameters are taken by value so that they live in the coroutine frame across the waits.
    // `self` is tested after each wait, and an exit with the button still there calls finish(), or
    // it would stay in the starting state.
    static QCoro::Task<> run(QPointer<EpisodeCacheController> self, EpisodeCacheController::Services services,
        RssEpisode episode, QString showId, QString showTitle, QString fallbackCover)
    {
        // Goes null if the service is deleted during a wait, which the raw pointer in `services`
        // cannot show.
        QPointer<EpisodeDownloadService> downloads(services.downloads);
        auto finish = [&self] {
            if (self)
                self->setStarting(false);
        };
        if (services.requireLogin) {
            const bool signedIn = co_await services.requireLogin();
            if (!signedIn) {
                finish();
                co_return;
            }
        }
        if (services.freeDiskBytes) {
            const std::optional<qint64> free = co_await services.freeDiskBytes();
            // Exactly 1 GiB passes; one byte less stops the start.
            if (free && *free < EpisodeCacheController::minimumFreeBytes) {
                if (self)
                    Q_EMIT self->lowSpaceNoticeRequested();
                finish();
                co_return;
            }
        }
        if (!downloads) {
            finish();
            co_return;
        }
        if (!downloads->cellularAllowed() && downloads->isCellularOnly()) {
            // With the button gone nobody can show the dialog, so the start ends without an
            // enqueue.
            if (!self)
                co_return;
            auto waiter = std::make_shared<CellularConsentWaiter>();
            // Stored before the signal, because a handler may answer from inside it.
            self->m_consent = waiter;
            Q_EMIT self->cellularConsentRequested();
            // An answer given during the signal has already set `done`; waiting for answered()
            // then would not end, as it is emitted once.
            if (!waiter->done)
                co_await qCoro(waiter.get(), &CellularConsentWaiter::answered);
            if (self)
                self->m_consent.reset();
            if (!waiter->proceed) {
                finish();
                co_return;
            }
        }
        // Tested again, since the service may have gone while the dialog was open.
        if (downloads) {
            std::optional<QString> cover;
            if (!fallbackCover.isEmpty())
                cover = fallbackCover;
            std::optional<QString> title;
            if (!showTitle.isEmpty())
                title = showTitle;
            downloads->enqueue(episode, cover, showId, title);
        }
        finish();
    }
};

void EpisodeCacheController::activate()
{
    if (!m_downloads || m_showId.isEmpty() || m_episode.guid.isEmpty())
        return;
    const auto s = status();
    if (!s) {
        if (m_starting)
            return; // one set of gates at a time
        // Set before the run: with no gate to wait for, the coroutine finishes inside the call and
        // clears the flag.
        setStarting(true);
        // The inputs are copied at the tap, so a later setEpisode() does not change which episode
        // is enqueued.
        CacheStartRun::run(QPointer<EpisodeCacheController>(this), m_services, m_episode, m_showId,
            m_showTitle, m_fallbackCover);
        return;
    }
    if (*s == EpisodeDownloadStatus::Done) {
        Q_EMIT deleteConfirmRequested();
        return;
    }
    m_downloads->cancel(m_showId, m_episode.guid);
}

void EpisodeCacheController::confirmDelete()
{
    if (m_downloads && !m_showId.isEmpty() && !m_episode.guid.isEmpty())
        m_downloads->deleteDownload(m_showId, m_episode.guid);
}

// The permission is stored before the waiter is released, since the answer can resume the start
// straight into its enqueue. `dontAsk` has no effect on a refusal, and without a waiting start the
// answer goes nowhere.
void EpisodeCacheController::answerCellularConsent(bool proceed, bool dontAsk)
{
    if (proceed && dontAsk && m_downloads)
        m_downloads->setCellularAllowed(true);
    if (auto waiter = m_consent.lock())
        waiter->answer(proceed);
}

// An RssEpisode is returned as it is, untrimmed. A map missing a key yields an empty or false
// field; an empty guid then makes activate() do nothing.
RssEpisode EpisodeCacheController::episodeFromVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<RssEpisode>())
        return value.value<RssEpisode>();
    const QVariantMap map = Gates::unwrap(value).toMap();
    RssEpisode e;
    e.guid = map.value(QStringLiteral("guid")).toString().trimmed();
    e.guidIsFallback = map.value(QStringLiteral("guidIsFallback")).toBool();
    e.title = map.value(QStringLiteral("title")).toString();
    e.audioUrl = map.value(QStringLiteral("audioUrl")).toString().trimmed();
    e.description = map.value(QStringLiteral("description")).toString();
    const QString image = map.value(QStringLiteral("imageUrl")).toString().trimmed();
    if (!image.isEmpty())
        e.imageUrl = image;
    bool ok = false;
    const QVariant duration = map.value(QStringLiteral("durationMs"));
    const double ms = duration.toDouble(&ok);
    // A null, negative or non-numeric duration leaves durationMs unset instead of 0. The upper
    // bound keeps the cast within qint64; 90500.7 becomes 90500.
    if (duration.isValid() && !duration.isNull() && ok && std::isfinite(ms) && ms >= 0 && ms < 9.0e15)
        e.durationMs = qint64(ms);
    e.isExplicit
        = map.value(QStringLiteral("explicit")).toBool() || map.value(QStringLiteral("isExplicit")).toBool();
    return e;
}
