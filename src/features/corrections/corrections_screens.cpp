/*
 * Connects a correction review controller to the debug API, the episode player, the notice queue
 * and the translator through plain function objects, then starts its first load. The list and
 * review callbacks hold the API through a guarded pointer and throw once it is gone, so a late
 * call ends in an error instead of touching a deleted object. QML's `create` hands out the
 * instance that `install` registered with BuiltScreens.
 */
#include "features/corrections/corrections_screens.h"

#include "services/api/podcast_debug_api.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/screens/built_screens.h"

#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

CorrectionsScreens::CorrectionsScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

CorrectionsScreens *CorrectionsScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<CorrectionsScreens>::forEngine();
}

void CorrectionsScreens::install(CorrectionsScreens *screens)
{
    BuiltScreens<CorrectionsScreens>::install(screens);
}

CorrectionReviewController *CorrectionsScreens::createCorrectionReview(
    const QVariant &, const QVariant &, QObject *owner) const
{
    QPointer<PodcastDebugApi> api(m_in.debugApi);
    CorrectionReviewController::Services s;
    s.list = [api](SubtitleCorrectionStatus status) -> QCoro::Task<QList<SubtitleCorrectionGroup>> {
        // Captures live in the lambda object, not in the coroutine frame, so the pointer is copied
        // to a local before the first suspension.
        QPointer<PodcastDebugApi> a = api;
        if (!a)
            throw std::runtime_error("no debug API");
        co_return co_await a->listCorrectionGroups(status);
    };
    s.review = [api](QString id, bool approve) -> QCoro::Task<> {
        QPointer<PodcastDebugApi> a = api;
        if (!a)
            throw std::runtime_error("no debug API");
        co_await a->reviewCorrection(std::move(id), approve);
    };
    s.openEpisode = [](const SubtitleCorrectionGroup &g) {
        // Relies on the group having an episode; nothing is checked here.
        const SubtitleCorrectionEpisode &e = *g.episode;
        AppNav::EpisodePlayerRequest r;
        r.episode.guid = e.rssGuid;
        r.episode.title = e.title;
        r.episode.audioUrl = e.audioUrl;
        r.episode.durationMs = e.durationMs;
        r.coverUrl = e.coverUrl.value_or(QString());
        r.showId = e.showId;
        // The episode's own show title wins; the group's stands in when it has none.
        r.showTitle = e.showTitle.value_or(g.showTitle);
        r.autoplay = true;
        r.replaceStack = true;
        r.startAtMs = g.startMs;
        AppNav::openEpisodePlayer(r);
    };
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    const Translator text = m_in.translate;
    s.translate = [text](const QString &key, const QVariantMap &params) { return text(key, params); };
    auto *controller = new CorrectionReviewController(std::move(s), owner);
    // An object returned from an invokable can otherwise be claimed by the JavaScript garbage
    // collector; this leaves its lifetime to `owner`.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    // The task is not awaited, so the page can receive the controller while the list is still
    // loading.
    controller->load();
    return controller;
}
