#include "features/storage/storage_screens.h"

#include "app/service_locator.h"
#include "services/api/podcast_debug_api.h"
#include "services/storage/storage_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"

#include <QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
template<typename T> T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

QCoro::Task<> untilClosed(QPointer<NavRoute> route)
{
    if (!route || route->isCompleted())
        co_return;
    co_await qCoro(route.data(), &NavRoute::completed);
}
} // namespace

PeripheryScreens *PeripheryScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new PeripheryScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

StoragePageController *PeripheryScreens::createStoragePage(const QVariant &, const QVariant &, QObject *owner)
{
    StoragePageController::Services s;
    s.storage = ServiceLocator::instance().find<StorageService>();
    s.notifyCleared = [](const QString &size) {
        const QVariantMap options { { u"title"_s, translateWith(u"storage.temporary.title"_s, {}) },
            { u"closePrevious"_s, true } };
        NoticeQueue::instance()->show(
            nullptr, translateWith(u"storage.cleared"_s, { { u"size"_s, size } }), options);
    };
    s.openDictionarySettings = []() -> QCoro::Task<> {
        QPointer<NavRoute> route = AppNav::pushInTab(u"/settings/local-dict"_s, 3, QVariant(), false);
        co_await untilClosed(route);
    };
    auto *controller = owned(new StoragePageController(std::move(s), owner));
    controller->refresh();
    return controller;
}

bool PeripheryScreens::webEngineAvailable()
{
    // The QML import of the engine, where Qt keeps its QML modules.
    static const bool found = QFile::exists(
        QDir(QLibraryInfo::path(QLibraryInfo::QmlImportsPath)).filePath(u"QtWebEngine/qmldir"_s));
    return found;
}

WebViewPageController *PeripheryScreens::createWebViewPage(
    const QVariant &routeArgument, const QVariant &, QObject *owner)
{
    const QVariantMap args = routeArgument.toMap();
    WebViewPageController::Options o;
    o.title = args.value(u"title"_s).toString();
    o.url = args.value(u"url"_s).toUrl();
    o.webEngineAvailable = webEngineAvailable();
    o.loadFailedText = translateWith(u"webview.loadFailed"_s, {});
    o.openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return owned(new WebViewPageController(std::move(o), owner));
}

CorrectionReviewController *PeripheryScreens::createCorrectionReview(
    const QVariant &, const QVariant &, QObject *owner)
{
    QPointer<PodcastDebugApi> api(ServiceLocator::instance().find<PodcastDebugApi>());
    CorrectionReviewController::Services s;
    s.list = [api](SubtitleCorrectionStatus status) -> QCoro::Task<QList<SubtitleCorrectionGroup>> {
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
        const SubtitleCorrectionEpisode &e = *g.episode;
        AppNav::EpisodePlayerRequest r;
        r.episode.guid = e.rssGuid;
        r.episode.title = e.title;
        r.episode.audioUrl = e.audioUrl;
        r.episode.durationMs = e.durationMs;
        r.coverUrl = e.coverUrl.value_or(QString());
        r.showId = e.showId;
        r.showTitle = e.showTitle.value_or(g.showTitle);
        r.autoplay = true;
        r.replaceStack = true;
        r.startAtMs = g.startMs;
        AppNav::openEpisodePlayer(r);
    };
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = [](const QString &key, const QVariantMap &params) { return translateWith(key, params); };
    auto *controller = owned(new CorrectionReviewController(std::move(s), owner));
    controller->load();
    return controller;
}
