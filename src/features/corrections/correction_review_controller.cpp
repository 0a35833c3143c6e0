/*
 * Lists groups of subtitle corrections by status and lets a reviewer approve, reject or open them.
 * load() fills m_groups for the chosen status, cards() turns them into display maps with the
 * change highlighted, and review() removes a group once its call succeeds. load() and review() are
 * coroutines, so both check after the await that the controller still exists. m_busy holds the ids
 * under review, and changed() tells the view to read the state again.
 */
#include "features/corrections/correction_review_controller.h"

#include "services/api/api_exception.h"

#include <QPointer>

using namespace Qt::StringLiterals;

CorrectionReviewController::CorrectionReviewController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

QString CorrectionReviewController::clockText(qint64 startMs)
{
    if (startMs < 0)
        return u"0:00"_s;
    // Whole seconds, rounded down, with minutes not split into hours: 65999 ms gives 65 s and
    // "1:05", 3725000 ms gives "62:05".
    const qint64 seconds = startMs / 1000;
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QList<CorrectionReviewController::Piece> CorrectionReviewController::markOccurrences(
    const QString &line, const QString &mark)
{
    QList<Piece> out;
    if (mark.isEmpty()) {
        if (!line.isEmpty())
            out.append({ line, false });
        return out;
    }
    // Each pass starts after the last match, so matches do not overlap and the pieces joined give
    // the line again: "aaa" with mark "aa" gives a marked "aa" and a plain "a".
    qsizetype at = 0;
    while (at < line.size()) {
        const qsizetype found = line.indexOf(mark, at);
        if (found < 0)
            break;
        if (found > at)
            out.append({ line.mid(at, found - at), false });
        out.append({ mark, true });
        at = found + mark.size();
    }
    if (at < line.size())
        out.append({ line.mid(at), false });
    return out;
}

QString CorrectionReviewController::corrected(const QString &context, const QString &k, const QString &v)
{
    // QString::replace() with an empty search text would insert `v` at every position.
    if (k.isEmpty())
        return context;
    QString out = context;
    return out.replace(k, v);
}

QString CorrectionReviewController::messageKeyFor(std::exception_ptr error, const QString &fallbackKey)
{
    // Rethrowing gets at the type held in the exception_ptr; a null one, another status code or
    // another exception ends at the fallback.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.statusCode() == 401)
            return u"subtitleCorrection.review.unauthorized"_s;
    } catch (...) { }
    return fallbackKey;
}

QString CorrectionReviewController::tr(const QString &key, const QVariantMap &params) const
{
    return m_services.translate ? m_services.translate(key, params) : key;
}

void CorrectionReviewController::setMutedColor(const QColor &c)
{
    if (c == m_muted)
        return;
    m_muted = c;
    Q_EMIT changed();
}

void CorrectionReviewController::setAccentColor(const QColor &c)
{
    if (c == m_accent)
        return;
    m_accent = c;
    Q_EMIT changed();
}

QString CorrectionReviewController::styled(
    const QString &prefix, const QList<Piece> &pieces, bool before) const
{
    // Text is escaped before the tags go round it, so "<" in a subtitle is shown and not read as
    // markup.
    QString html = prefix.toHtmlEscaped();
    for (const Piece &p : pieces) {
        const QString text = p.text.toHtmlEscaped();
        if (!p.marked)
            html += text;
        else if (before)
            html += u"<s><b><font color=\"%1\">%2</font></b></s>"_s.arg(m_muted.name(), text);
        else
            html += u"<b><font color=\"%1\">%2</font></b>"_s.arg(m_accent.name(), text);
    }
    return html;
}

QVariantList CorrectionReviewController::cards() const
{
    QVariantList out;
    for (const SubtitleCorrectionGroup &g : m_groups) {
        // Without an episode the heading falls back to rssGuidOrigin; empty parts are left out
        // below, so no lone separator appears.
        const QString episodeTitle = g.episode ? g.episode->title : g.rssGuidOrigin;
        QStringList heading;
        for (const QString &part : { g.showTitle, episodeTitle })
            if (!part.isEmpty())
                heading << part;
        QStringList facts;
        facts << tr(u"subtitleCorrection.scope."_s + SubtitleCorrectionScopes::wireValue(g.scope));
        facts << (g.lang == u"origin"_s
                ? tr(u"subtitleCorrection.review.origin"_s)
                : tr(u"subtitleCorrection.review.translation"_s,
                    { { u"lang"_s, g.lang }, { u"source"_s, QString::number(g.source) } }));
        facts << tr(u"subtitleCorrection.review.count"_s, { { u"count"_s, QString::number(g.count) } });
        facts << clockText(g.startMs);
        const bool busy = m_busy.contains(g.id);
        // `before` marks `k` in the old line, `after` marks `v` in the replaced one. For the
        // context "teh cat" with `k` "teh" and `v` "the", the first strikes "teh" and the second
        // stresses "the". An empty `v` leaves the new line unmarked.
        out << QVariantMap {
            { u"id"_s, g.id },
            { u"heading"_s, heading.join(u" \u00B7 "_s) },
            { u"facts"_s, facts.join(u" \u00B7 "_s) },
            { u"before"_s, styled(QString(), markOccurrences(g.contextText, g.k), true) },
            { u"after"_s,
                styled(u"\u2192 "_s, markOccurrences(corrected(g.contextText, g.k, g.v), g.v), false) },
            { u"canApprove"_s, g.status != SubtitleCorrectionStatus::Approved },
            { u"canReject"_s, g.status != SubtitleCorrectionStatus::Rejected },
            { u"busy"_s, busy },
        };
    }
    return out;
}

void CorrectionReviewController::chooseStatus(int status)
{
    if (status < 0 || status > 2 || status == int(m_status))
        return;
    m_status = SubtitleCorrectionStatus(status);
    Q_EMIT changed();
    load();
}

QCoro::Task<> CorrectionReviewController::load()
{
    QPointer<CorrectionReviewController> self(this);
    m_loading = true;
    m_errorKey.clear();
    Q_EMIT changed();
    const SubtitleCorrectionStatus asked = m_status;
    std::exception_ptr failure;
    QList<SubtitleCorrectionGroup> groups;
    try {
        if (!m_services.list)
            throw std::runtime_error("no correction list");
        // A copy in the coroutine's frame, so the callable survives if the controller is destroyed
        // during the await.
        auto list = m_services.list;
        groups = co_await list(asked);
    } catch (...) {
        failure = std::current_exception();
    }
    // When the status changed while waiting, this answer is dropped and m_loading is left to the
    // load that chooseStatus() started.
    if (!self || m_status != asked)
        co_return;
    if (failure)
        m_errorKey = messageKeyFor(failure, u"subtitleCorrection.review.loadFailed"_s);
    else
        m_groups = groups;
    m_loading = false;
    Q_EMIT changed();
}

// `groupId` is taken by value because it is used after the await, when the caller's string may be
// gone.
QCoro::Task<> CorrectionReviewController::review(QString groupId, bool approve)
{
    QPointer<CorrectionReviewController> self(this);
    // A second press while the call runs is ignored, so a group has one call in flight.
    if (groupId.isEmpty() || m_busy.contains(groupId))
        co_return;
    m_busy.insert(groupId);
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        if (!m_services.review)
            throw std::runtime_error("no review call");
        auto call = m_services.review;
        co_await call(groupId, approve);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_busy.remove(groupId);
    // Approved or rejected, the group leaves the list without a new load; on failure it stays and
    // can be tried again.
    if (!failure)
        m_groups.removeIf([&](const SubtitleCorrectionGroup &g) { return g.id == groupId; });
    Q_EMIT changed();
    if (failure && m_services.notify)
        m_services.notify(tr(messageKeyFor(failure, u"subtitleCorrection.review.failed"_s)));
}

void CorrectionReviewController::jump(const QString &groupId)
{
    for (const SubtitleCorrectionGroup &g : std::as_const(m_groups)) {
        if (g.id != groupId)
            continue;
        // An episode without audio counts as missing: the notice is given and openEpisode is not
        // called.
        if (g.episode && !g.episode->audioUrl.isEmpty()) {
            if (m_services.openEpisode)
                m_services.openEpisode(g);
        } else if (m_services.notify) {
            m_services.notify(tr(u"subtitleCorrection.review.noEpisode"_s));
        }
        return;
    }
}
