/*
 * Gives QML the link, share and moderation features: it builds links and menu rows, copies links,
 * and creates the controllers of the moderation pages and dialogs. Texts pass through the injected
 * translator. The controllers that act on takedowns and tags get their collaborators from
 * moderation(), while the static request methods reach the pages by a signal of the installed
 * instance.
 */
#include "features/moderation/link_screens.h"

#include "features/moderation/moderation_controllers.h"
#include "services/api/podcast_debug_api.h"
#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/screens/built_screens.h"
#include "utils/clock.h"
#include "utils/labels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

LinkScreens::LinkScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

LinkScreens *LinkScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<LinkScreens>::forEngine();
}

void LinkScreens::install(LinkScreens *screens)
{
    BuiltScreens<LinkScreens>::install(screens);
}

LinkScreens *LinkScreens::installed()
{
    return BuiltScreens<LinkScreens>::installed();
}

QVariantMap LinkScreens::row(const QString &id, const QString &icon, const QString &labelKey) const
{
    return { { u"id"_s, id }, { u"icon"_s, icon }, { u"label"_s, m_in.translate(labelKey) } };
}

// Makes a new bundle on each call. The callbacks capture a copy of the translator and weak
// pointers rather than this object, so a controller may keep them longer than LinkScreens lives.
// Once the link service is gone, opening a show or episode does nothing.
ModerationServices LinkScreens::moderation() const
{
    ModerationServices s;
    s.api = m_in.debugApi;
    s.takedowns = m_in.takedowns;
    const Translator tr = m_in.translate;
    s.notice = [tr](const QString &key) {
        NoticeQueue::instance()->show(nullptr, tr(key), { { u"closePrevious"_s, true } });
    };
    QPointer<PodcastLinkService> links(m_in.links);
    s.openShow = [links](const QString &showId) {
        if (links)
            links->openShow(showId);
    };
    s.openEpisode = [links](const QString &guid, const QString &showId) {
        if (links)
            links->openEpisode(guid, showId);
    };
    QPointer<DevModeService> dev(m_in.devMode);
    // Without a developer mode service the answer is false: a token counts as missing only if the
    // service is there to say so.
    s.debugTokenMissing = [dev] { return dev && !dev->hasDebugToken(); };
    return s;
}

// Static, so callers need no instance. The signal comes from the installed one, and with none
// installed the request is dropped.
void LinkScreens::requestEpisodeShare(const QString &showId, const QString &rssGuid, const QString &link)
{
    if (LinkScreens *screens = installed())
        Q_EMIT screens->episodeShareRequested(showId, rssGuid, link);
}

void LinkScreens::requestEpisodeTakedown(
    const QString &showId, const QString &rssGuid, const QString &title, bool restore)
{
    if (LinkScreens *screens = installed())
        Q_EMIT screens->episodeTakedownRequested(showId, rssGuid, title, restore);
}

// Without a link service the result is empty, which copyLink() ignores.
QString LinkScreens::showLink(const QString &showId) const
{
    return m_in.links ? m_in.links->buildShowLink(showId) : QString();
}

// QML passes duration and date as loose variants, and each becomes an optional. A value that is
// undefined, null or not convertible counts as unknown: 90000 is passed on, "abc" is not. A
// duration of 0 is a known value and stays.
QString LinkScreens::episodeLink(const QString &showId, const QString &rssGuid, const QString &title,
    const QVariant &durationMs, const QVariant &publishedAt) const
{
    if (!m_in.links)
        return {};
    std::optional<qint64> duration;
    bool ok = false;
    const qint64 ms = durationMs.toLongLong(&ok);
    if (durationMs.isValid() && !durationMs.isNull() && ok)
        duration = ms;
    std::optional<QDateTime> published;
    if (const QDateTime t = publishedAt.toDateTime(); publishedAt.isValid() && t.isValid())
        published = t;
    return m_in.links->buildEpisodeLink(showId, rssGuid, title, duration, published);
}

QVariantList LinkScreens::shareRows() const
{
    // The messenger is never installed on this platform (WechatShareService), so its two rows
    // never show.
    return { row(u"copyLink"_s, u"link"_s, u"share.copyLink"_s) };
}

void LinkScreens::copyLink(const QString &link, QObject *context) const
{
    // Returning early keeps what the clipboard already holds and shows no notice of a copy that
    // did not happen.
    if (link.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    // Without a context the link is still copied, only without the notice.
    if (!context)
        return;
    NoticeQueue::instance()->show(context, m_in.translate(u"share.linkCopied"_s),
        { { u"title"_s, m_in.translate(u"share.title"_s) }, { u"duration"_s, 2000 } });
}

// The rows keep a fixed order, and takenDown counts only when takedown is set. Share and takedown
// for an item already down give "share" and "takedown", the latter with the uTurn icon. Its id is
// the same in both states, so the code that handles the row must know the state itself.
QVariantList LinkScreens::pageMenuRows(bool share, bool feedback, bool takedown, bool takenDown) const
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

QString LinkScreens::text(const QString &key, const QVariantMap &params) const
{
    return m_in.translate(key, params);
}

// Measured against the system clock at the time of the call, so a text on screen ages until it is
// asked for again. An invalid time gives an empty text.
QString LinkScreens::relativeTime(const QDateTime &time) const
{
    if (!time.isValid())
        return {};
    return Labels::formatRelativeTime(time, *Clock::system(), m_in.translate);
}

bool LinkScreens::managingTakedowns() const
{
    return m_in.takedowns && m_in.takedowns->managing();
}

TakedownActions *LinkScreens::createTakedownActions(QObject *owner) const
{
    return new TakedownActions(moderation(), owner);
}

ShowModerationState *LinkScreens::createModerationState(
    const QString &showId, const QString &rssGuid, QObject *owner) const
{
    return new ShowModerationState(m_in.devMode, m_in.takedowns, showId, rssGuid, owner);
}

TakedownDialogController *LinkScreens::createTakedownDialog(const QString &kind, const QString &showId,
    const QString &rssGuid, const QString &title, QObject *owner) const
{
    // Only the exact word "episode" selects an episode; every other kind is treated as a show.
    const TakedownKind k = kind == u"episode"_s ? TakedownKind::Episode : TakedownKind::Show;
    return new TakedownDialogController(moderation(), k, showId, rssGuid, title, owner);
}

TakedownManagementController *LinkScreens::createTakedownManagement(QObject *owner) const
{
    auto *c = new TakedownManagementController(moderation(), owner);
    // Loading is started here, so the page that receives the controller need not ask for it. The
    // two tag dialogs below work the same way.
    c->load();
    return c;
}

ShowDaiTagDialogController *LinkScreens::createShowDaiTagDialog(const QString &showId, QObject *owner) const
{
    auto *c = new ShowDaiTagDialogController(moderation(), showId, owner);
    c->load();
    return c;
}

ShowLangTagDialogController *LinkScreens::createShowLangTagDialog(const QString &showId, QObject *owner) const
{
    auto *c = new ShowLangTagDialogController(moderation(), showId, owner);
    c->load();
    return c;
}
