/*
 * Carries an inbound link from its source to a screen. handleUri() parses it into the single
 * pending target, a one-shot timer delays the work, and consumePendingTarget() looks at the
 * current route to decide whether to open, keep or retry it. The launch link sets no timer, so it
 * waits for scheduleConsume() or scheduleConsumeAfterBootstrap(). Coroutines hold a QPointer to
 * the service and check it after a wait, since the service may be destroyed meanwhile.
 */
#include "services/links/podcast_link_service.h"

#include "services/catalog/takedown_service.h"
#include "services/links/app_link_source.h"
#include "services/logger/log.h"

#include <QCoro/QCoroSignal>
#include <exception>

using namespace Qt::StringLiterals;

PodcastLinkService::PodcastLinkService(
    QUrl webLinkBase, AppLinkSource *source, Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_base(std::move(webLinkBase))
    , m_source(source)
    , m_deps(std::move(deps))
{
    m_timer.setSingleShot(true);
}

PodcastLinkService::~PodcastLinkService()
{
    onClose();
}

QCoro::Task<> PodcastLinkService::init()
{
    // The first caller does the work. Callers during it wait for initFinished, and callers after
    // it return at once, as the signal would not come again for them.
    if (!m_initStarted) {
        m_initStarted = true;
        co_await initOnce();
        co_return;
    }
    if (!m_initDone)
        co_await qCoro(this, &PodcastLinkService::initFinished);
}

QCoro::Task<> PodcastLinkService::initOnce()
{
    QPointer<PodcastLinkService> self(this);
    if (m_source) {
        try {
            const std::optional<QUrl> launch = co_await m_source->initialLink();
            if (!self)
                co_return;
            if (launch)
                handleUri(*launch, true);
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            Log::warning(u"[Links] Read initial app link failed: "_s + QString::fromUtf8(e.what()));
        }
        // Listening starts after the launch link is handled, so a later link replaces it and not
        // the other way round. A failed launch read still gets here. The source is tested again
        // because it may have gone during the wait.
        if (m_source) {
            m_linkConnection = connect(m_source, &AppLinkSource::linkReceived, this,
                [this](const QUrl &uri) { handleUri(uri, false); });
            m_errorConnection = connect(m_source, &AppLinkSource::streamError, this,
                [](const QString &error) { Log::warning(u"[Links] App link stream error: "_s + error); });
        }
    }
    // Set before the signal, so that whoever is resumed by it already sees intake as done.
    m_initDone = true;
    Q_EMIT initFinished();
}

std::optional<PodcastLinkTarget> PodcastLinkService::tryParse(const QUrl &uri) const
{
    return PodcastLinks::tryParse(uri, m_base);
}

void PodcastLinkService::handleUri(const QUrl &uri, bool coldStart)
{
    // A link that does not parse leaves an earlier pending target in place.
    const std::optional<PodcastLinkTarget> target = tryParse(uri);
    if (!target)
        return;
    Log::info(u"[Links] Deep link received coldStart=%1 %2"_s.arg(
        coldStart ? u"true"_s : u"false"_s, target->toString()));
    // There is one slot, not a queue: a second link before consumption replaces the first.
    m_pending = target;
    if (!coldStart)
        scheduleConsume();
}

void PodcastLinkService::startTimer(int ms)
{
    m_timer.stop();
    // Without this, each start would add another connection, and after three starts one timeout
    // would consume three times.
    disconnect(&m_timer, &QTimer::timeout, this, nullptr);
    connect(&m_timer, &QTimer::timeout, this, [this] { consumePendingTarget(); });
    m_timer.start(ms);
}

void PodcastLinkService::scheduleConsumeAfterBootstrap()
{
    m_bootstrapping = false;
    scheduleConsume();
}

void PodcastLinkService::scheduleConsume()
{
    startTimer(consumeDelayMs);
}

QCoro::Task<> PodcastLinkService::consumePendingTarget()
{
    QPointer<PodcastLinkService> self(this);
    // Waits for the launch link to be read, so that a timer firing early does not find an empty
    // slot and give up.
    if (m_initStarted && !m_initDone) {
        co_await qCoro(this, &PodcastLinkService::initFinished);
        if (!self)
            co_return;
    }
    if (!m_pending) {
        Q_EMIT consumed();
        co_return;
    }
    const QString route = m_deps.currentRoute ? m_deps.currentRoute() : QString();
    // The target stays pending but no timer is set, so it opens only after something schedules a
    // consumption again.
    if (route == u"/force-upgrade"_s || route == u"/onboarding"_s) {
        Q_EMIT consumed();
        co_return;
    }
    // The start-up screens are still up or no route is known yet: keep the target and look again
    // in 500 ms.
    if (m_bootstrapping || route.isEmpty() || route == u"/"_s) {
        startTimer(retryDelayMs);
        Q_EMIT consumed();
        co_return;
    }
    // Copied and cleared before opening, because a new link may arrive while openEpisode() waits;
    // clearing afterwards would lose that one.
    const PodcastLinkTarget target = *m_pending;
    m_pending.reset();
    if (isTakenDown(target)) {
        if (m_deps.notice)
            m_deps.notice(u"takedown.unavailable"_s);
    } else if (!target.isEpisode()) {
        openShow(target.showId);
    } else {
        co_await openEpisode(target.rssGuid, target.showId);
        if (!self)
            co_return;
    }
    Q_EMIT consumed();
}

void PodcastLinkService::openShow(const QString &showId)
{
    if (m_deps.openShow)
        m_deps.openShow(showId);
}

// The ids are taken by value so that they live in the coroutine while it is suspended; references
// could dangle.
QCoro::Task<> PodcastLinkService::openEpisode(QString rssGuid, QString showId)
{
    QPointer<PodcastLinkService> self(this);
    bool fallBack = false;
    try {
        // Thrown to share the catch below, so a missing catalog falls back to the show page like a
        // failed request.
        if (!m_deps.getShow || !m_deps.loadEpisodes)
            throw std::runtime_error("no catalog");
        const Show show = co_await m_deps.getShow(showId);
        if (!self)
            co_return;
        const QList<RssEpisode> episodes = co_await m_deps.loadEpisodes(show.feedUrl);
        if (!self)
            co_return;
        // Points into the local episode list, which outlives its use. With duplicate guids the
        // first one wins.
        const RssEpisode *found = nullptr;
        for (const RssEpisode &e : episodes) {
            if (e.guid == rssGuid) {
                found = &e;
                break;
            }
        }
        if (!found) {
            Log::warning(
                u"[Links] Deep link episode guid not found in feed, falling back to show showId="_s + showId);
            fallBack = true;
        } else if (m_deps.openEpisodePlayer) {
            m_deps.openEpisodePlayer({ *found, show.coverUrl, showId, show.title, show.author });
        }
    } catch (const std::exception &e) {
        // The failure may also arrive after the service is gone.
        if (!self)
            co_return;
        Log::warning(u"[Links] Deep link episode resolve failed showId=%1: %2"_s.arg(
            showId, QString::fromUtf8(e.what())));
        fallBack = true;
    }
    if (fallBack)
        openShow(showId);
}

bool PodcastLinkService::isTakenDown(const PodcastLinkTarget &target) const
{
    if (!m_deps.takedowns)
        return false;
    // A show that is taken down covers its episodes, so the guid is compared only when the show
    // itself is still available.
    if (m_deps.takedowns->isShowTakenDown(target.showId))
        return true;
    return target.isEpisode() && m_deps.takedowns->isEpisodeTakenDown(target.showId, target.rssGuid);
}

QString PodcastLinkService::buildShowLink(const QString &showId) const
{
    return PodcastLinks::buildShowLink(m_base, showId);
}

QString PodcastLinkService::buildEpisodeLink(const QString &showId, const QString &rssGuid,
    const QString &title, std::optional<qint64> durationMs, std::optional<QDateTime> publishedAt) const
{
    return PodcastLinks::buildEpisodeLink(m_base, showId, rssGuid, title, durationMs, publishedAt);
}

QString PodcastLinkService::wechatUniversalLink() const
{
    return PodcastLinks::universalLink(m_base);
}

// Also run by the destructor, and can be called repeatedly. A pending target is kept, but no timer
// or new link will act on it.
void PodcastLinkService::onClose()
{
    m_timer.stop();
    disconnect(m_linkConnection);
    disconnect(m_errorConnection);
}
