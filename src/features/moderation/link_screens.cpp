#include "features/moderation/link_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/moderation/moderation_controllers.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_debug_api.h"
#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "utils/clock.h"
#include "utils/labels.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
template<typename T> T *found()
{
    return ServiceLocator::instance().find<T>();
}

void notice(const QString &messageKey)
{
    NoticeQueue::instance()->show(nullptr, translate(messageKey), { { u"closePrevious"_s, true } });
}

QVariantMap row(const QString &id, const QString &icon, const QString &labelKey)
{
    return { { u"id"_s, id }, { u"icon"_s, icon }, { u"label"_s, translate(labelKey) } };
}

} // namespace

LinkScreens *LinkScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new LinkScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

ModerationServices LinkScreens::moderation()
{
    ModerationServices s;
    s.api = found<PodcastDebugApi>();
    s.takedowns = found<TakedownService>();
    s.notice = [](const QString &key) { notice(key); };
    QPointer<PodcastLinkService> links(found<PodcastLinkService>());
    s.openShow = [links](const QString &showId) {
        if (links)
            links->openShow(showId);
    };
    s.openEpisode = [links](const QString &guid, const QString &showId) {
        if (links)
            links->openEpisode(guid, showId);
    };
    QPointer<DevModeService> dev(found<DevModeService>());
    s.debugTokenMissing = [dev] { return dev && !dev->hasDebugToken(); };
    return s;
}

LinkScreens *LinkScreens::requests()
{
    static LinkScreens *instance = [] {
        auto *r = new LinkScreens(QCoreApplication::instance());
        QQmlEngine::setObjectOwnership(r, QQmlEngine::CppOwnership);
        return r;
    }();
    return instance;
}

void LinkScreens::requestEpisodeShare(const QString &showId, const QString &rssGuid, const QString &link)
{
    Q_EMIT requests()->episodeShareRequested(showId, rssGuid, link);
}

void LinkScreens::requestEpisodeTakedown(
    const QString &showId, const QString &rssGuid, const QString &title, bool restore)
{
    Q_EMIT requests()->episodeTakedownRequested(showId, rssGuid, title, restore);
}

QString LinkScreens::showLink(const QString &showId)
{
    auto *links = found<PodcastLinkService>();
    return links ? links->buildShowLink(showId) : QString();
}

QString LinkScreens::episodeLink(const QString &showId, const QString &rssGuid, const QString &title,
    const QVariant &durationMs, const QVariant &publishedAt)
{
    auto *links = found<PodcastLinkService>();
    if (!links)
        return {};
    std::optional<qint64> duration;
    bool ok = false;
    const qint64 ms = durationMs.toLongLong(&ok);
    if (durationMs.isValid() && !durationMs.isNull() && ok)
        duration = ms;
    std::optional<QDateTime> published;
    if (const QDateTime t = publishedAt.toDateTime(); publishedAt.isValid() && t.isValid())
        published = t;
    return links->buildEpisodeLink(showId, rssGuid, title, duration, published);
}

QVariantList LinkScreens::shareRows()
{
    // The messenger is never installed on this platform (WechatShareService), so its two rows
    // never show.
    return { row(u"copyLink"_s, u"link"_s, u"share.copyLink"_s) };
}

void LinkScreens::copyLink(const QString &link, QObject *context)
{
    if (link.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    if (!context)
        return;
    NoticeQueue::instance()->show(context, translate(u"share.linkCopied"_s),
        { { u"title"_s, translate(u"share.title"_s) }, { u"duration"_s, 2000 } });
}

QVariantList LinkScreens::pageMenuRows(bool share, bool feedback, bool takedown, bool takenDown)
{
    QVariantList rows;
    if (share)
        rows << row(u"share"_s, u"share"_s, u"share.title"_s);
    if (feedback)
        rows << row(u"feedback"_s, u"feedback"_s, u"feedback.title"_s);
    if (takedown)
        rows << (takenDown ? row(u"takedown"_s, u"uTurn"_s, u"takedown.restore"_s)
                           : row(u"takedown"_s, u"eyeSlash"_s, u"takedown.action"_s));
    return rows;
}

QString LinkScreens::text(const QString &key, const QVariantMap &params)
{
    return translateWith(key, params);
}

QString LinkScreens::relativeTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return Labels::formatRelativeTime(time, *Clock::system(), Gates::translator());
}

bool LinkScreens::managingTakedowns()
{
    auto *t = found<TakedownService>();
    return t && t->managing();
}

TakedownActions *LinkScreens::createTakedownActions(QObject *owner)
{
    return new TakedownActions(moderation(), owner);
}

ShowModerationState *LinkScreens::createModerationState(
    const QString &showId, const QString &rssGuid, QObject *owner)
{
    return new ShowModerationState(found<DevModeService>(), found<TakedownService>(), showId, rssGuid, owner);
}

TakedownDialogController *LinkScreens::createTakedownDialog(
    const QString &kind, const QString &showId, const QString &rssGuid, const QString &title, QObject *owner)
{
    const TakedownKind k = kind == u"episode"_s ? TakedownKind::Episode : TakedownKind::Show;
    return new TakedownDialogController(moderation(), k, showId, rssGuid, title, owner);
}

TakedownManagementController *LinkScreens::createTakedownManagement(QObject *owner)
{
    auto *c = new TakedownManagementController(moderation(), owner);
    c->load();
    return c;
}

ShowDaiTagDialogController *LinkScreens::createShowDaiTagDialog(const QString &showId, QObject *owner)
{
    auto *c = new ShowDaiTagDialogController(moderation(), showId, owner);
    c->load();
    return c;
}

ShowLangTagDialogController *LinkScreens::createShowLangTagDialog(const QString &showId, QObject *owner)
{
    auto *c = new ShowLangTagDialogController(moderation(), showId, owner);
    c->load();
    return c;
}
