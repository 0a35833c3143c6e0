/*
 * Searches the episodes of one open show by title and by the text of their notes, and fills a
 * model with highlighted hits. Typing sets the query, which becomes the active query once input is
 * no longer being composed; every change of query, episodes, show state or minor mode leads to
 * refreshHits(). Note texts are prepared in the background and cached by guid, so title hits can
 * appear first and note hits follow. A registry gives each show one controller, found through of()
 * and dropped through release().
 */
#include "features/show_detail/show_episode_search_controller.h"

#include "features/show_detail/show_detail_controller.h"
#include "services/logger/log.h"
#include "services/podcast/shownote_parser.h"
#include "utils/text_spaces.h"

#include <QCoroFuture>
#include <QHash>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {
// Keyed by the show's address. The guarded values turn null when a controller is deleted, so a
// stale entry reads as none.
QHash<const ShowDetailController *, QPointer<ShowEpisodeSearchController>> &registry()
{
    static QHash<const ShowDetailController *, QPointer<ShowEpisodeSearchController>> map;
    return map;
}
// One set of callbacks for all controllers. watchMinorMode is read just in the constructor, so
// setEnvironment() must run before the first of(); the others are read at each use.
ShowEpisodeSearchController::Environment &environment()
{
    static ShowEpisodeSearchController::Environment env;
    return env;
}
} // namespace

void ShowEpisodeSearchController::setEnvironment(Environment env)
{
    environment() = std::move(env);
}

ShowEpisodeSearchController *ShowEpisodeSearchController::existing(const ShowDetailController *show)
{
    return show ? registry().value(show).data() : nullptr;
}

ShowEpisodeSearchController *ShowEpisodeSearchController::of(ShowDetailController *show)
{
    if (!show)
        return nullptr;
    // A disposed controller no longer follows its show, so it is passed over and its entry
    // replaced.
    if (ShowEpisodeSearchController *c = existing(show); c && !c->m_disposed)
        return c;
    auto *c = new ShowEpisodeSearchController(show);
    registry().insert(show, c);
    return c;
}

void ShowEpisodeSearchController::release(ShowDetailController *show)
{
    ShowEpisodeSearchController *c = existing(show);
    // Unregistered before it is disposed, so an of() later in the same turn makes a fresh
    // controller instead of returning this one.
    registry().remove(show);
    if (!c)
        return;
    c->dispose();
    c->deleteLater(); // a field may still hold it during this turn
}

void EpisodeSearchHitModel::setMatches(QList<Match> matches, std::optional<QRegularExpression> pattern,
    QString color, QString showCover, ShowEpisodeModel::TakenDown takenDown)
{
    // Pattern and colour shape the HTML of every row, so a new search always resets the whole
    // model, even for the same episodes.
    beginResetModel();
    m_hits = std::move(matches);
    m_pattern = std::move(pattern);
    m_color = std::move(color);
    m_showCover = std::move(showCover);
    m_takenDown = std::move(takenDown);
    endResetModel();
}

int EpisodeSearchHitModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant EpisodeSearchHitModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_hits.size())
        return {};
    const Match &hit = m_hits.at(index.row());
    const RssEpisode &e = hit.episode;
    switch (role) {
    case TitleHtmlRole:
        return highlightedHtml(e.title, m_pattern, m_color);
    case SnippetHtmlRole: {
        // The snippet is cut when the view asks for it, not for all hits up front. No pattern, or
        // no snippet from the text, gives "".
        const auto cut = m_pattern ? episodeSnippet(hit.searchText, *m_pattern) : std::nullopt;
        return cut ? highlightedHtml(*cut, m_pattern, m_color) : QString();
    }
    default:
        return ShowEpisodeModel::episodeData(e, role, m_showCover, m_takenDown);
    }
}

QHash<int, QByteArray> EpisodeSearchHitModel::roleNames() const
{
    return { { GuidRole, "guid" }, { TitleRole, "title" }, { TitleHtmlRole, "titleHtml" },
        { SnippetHtmlRole, "snippetHtml" }, { PublishedAtRole, "publishedAt" },
        { DurationMsRole, "durationMs" }, { AudioUrlRole, "audioUrl" }, { ImageUrlRole, "imageUrl" },
        { EpisodeImageUrlRole, "episodeImageUrl" }, { ExplicitRole, "explicit" },
        { TakenDownRole, "takenDown" } };
}

QVariantMap EpisodeSearchHitModel::rowAt(int row) const
{
    QVariantMap out;
    // A row outside the list gives an invalid index, so the map still has every role name, each
    // with an invalid value.
    const QModelIndex i = index(row);
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(QString::fromLatin1(it.value()), data(i, it.key()));
    return out;
}

ShowEpisodeSearchController::ShowEpisodeSearchController(ShowDetailController *show)
    : SearchFieldController(show)
    , m_show(show)
    , m_rows(new EpisodeSearchHitModel(this))
{
    // The address serves purely as a map key and is never dereferenced, since the show is already
    // being destroyed when the lambda runs.
    const ShowDetailController *key = show;
    connect(show, &QObject::destroyed, this, [key] { registry().remove(key); });
    m_listeners.append(connect(show, &ShowDetailController::episodesChanged, this, [this] {
        // prepareNotes() returns at its first wait, so the refresh shows the hits available now;
        // it refreshes again when the texts arrive.
        prepareNotes();
        refreshHits();
    }));
    // The body follows the loading flags, the sort order and the show record too.
    m_listeners.append(connect(show, &ShowDetailController::stateChanged, this, [this] { refreshHits(); }));
    m_listeners.append(connect(show, &ShowDetailController::showChanged, this, [this] { refreshHits(); }));
    if (environment().watchMinorMode)
        environment().watchMinorMode(this, [this] {
            // This watcher is not among m_listeners, so dispose() cannot disconnect it and the
            // flag has to stop it.
            if (!m_disposed)
                refreshHits();
        });
    prepareNotes();
}

ShowEpisodeSearchController::~ShowEpisodeSearchController()
{
    // After a release() the show may already have a newer controller; comparing first keeps that
    // one's entry.
    if (registry().value(m_show.data()) == this)
        registry().remove(m_show.data());
}

void ShowEpisodeSearchController::dispose()
{
    // The flag also stops what is not a listener: the minor-mode watcher and a prepareNotes()
    // still waiting.
    m_disposed = true;
    for (const auto &c : std::as_const(m_listeners))
        disconnect(c);
    m_listeners.clear();
}

void ShowEpisodeSearchController::onQueryChanged(const QString &text, bool isComposing)
{
    if (m_query != text) {
        m_query = text;
        Q_EMIT queryChanged();
    }
    // While an input method is composing, the field's text is stored but not searched: with "ni"
    // half typed, the hits stay those of the previous active query.
    if (!isComposing)
        setActiveQuery(text);
}

void ShowEpisodeSearchController::submit()
{
    submitQuery();
}

QString ShowEpisodeSearchController::submitQuery()
{
    // Applies the text as it stands, even if it was last reported as still composing.
    setActiveQuery(m_query);
    return m_query;
}

void ShowEpisodeSearchController::clearQuery()
{
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged();
    }
    // Outside the check because the field can be empty while an older query is still active, for
    // example during composing.
    setActiveQuery(QString());
}

void ShowEpisodeSearchController::setActiveQuery(const QString &text)
{
    if (m_activeQuery == text)
        return;
    m_activeQuery = text;
    Q_EMIT activeQueryChanged();
    refreshHits();
}

void ShowEpisodeSearchController::setPreparing(bool on)
{
    if (m_preparing == on)
        return;
    m_preparing = on;
    Q_EMIT preparingChanged();
    // body() depends on m_preparing when there are no rows, so hitsChanged must go out although
    // the hits may be the same.
    refreshHits();
}

void ShowEpisodeSearchController::setHighlightColor(const QString &color)
{
    if (m_highlightColor == color)
        return;
    m_highlightColor = color;
    refreshHits();
}

std::optional<QRegularExpression> ShowEpisodeSearchController::highlightPattern() const
{
    return EpisodeSearchQuery::parse(m_activeQuery).highlightPattern;
}

QList<EpisodeSearchHitModel::Match> ShowEpisodeSearchController::matches() const
{
    const EpisodeSearchQuery query = EpisodeSearchQuery::parse(m_activeQuery);
    // Without a pattern there is nothing to look for, and the result is no hits rather than all
    // episodes.
    if (!query.highlightPattern || !m_show)
        return {};
    const bool minor = environment().minorMode && environment().minorMode();
    QList<EpisodeSearchHitModel::Match> out;
    for (const RssEpisode &e : m_show->displayEpisodes()) {
        // displayEpisodes() still contains explicit episodes, so minor mode has to be applied
        // here.
        if (minor && e.isExplicit)
            continue;
        // An episode whose notes are not prepared yet gives an empty text here, so it can match by
        // title only.
        const QString text = m_searchTexts.value(e.guid).second;
        if (query.matches(e.title, text))
            out.append({ e, text });
    }
    return out;
}

QList<EpisodeSearchHit> ShowEpisodeSearchController::hits() const
{
    const std::optional<QRegularExpression> pattern = highlightPattern();
    QList<EpisodeSearchHit> out;
    for (const auto &m : matches())
        out.append({ m.episode, pattern ? episodeSnippet(m.searchText, *pattern) : std::nullopt });
    return out;
}

QString ShowEpisodeSearchController::body() const
{
    if (TextSpaces::trimmed(m_activeQuery).isEmpty())
        return u"nothing"_s;
    // With no hits yet, a running feed load or note preparation may still bring some, so "empty"
    // waits for both. Existing hits are shown meanwhile.
    if (m_rows->rowCount() == 0)
        return (m_show && m_show->episodesLoading()) || m_preparing ? u"loading"_s : u"empty"_s;
    return u"results"_s;
}

void ShowEpisodeSearchController::refreshHits()
{
    m_rows->setMatches(matches(), highlightPattern(), m_highlightColor,
        m_show ? m_show->coverUrl() : QString(), m_show ? m_show->takenDownCheck() : nullptr);
    Q_EMIT hitsChanged();
}

QCoro::Task<> ShowEpisodeSearchController::prepareNotes()
{
    // One run at a time. A call during the wait just leaves a mark, and the running loop makes
    // another pass over the then current episodes.
    if (m_running) {
        m_askedAgain = true;
        co_return;
    }
    // Both are taken before the wait: self tells whether this object survived it, and the id is
    // kept for the log in case the show is gone.
    QPointer<ShowEpisodeSearchController> self(this);
    const QString showId = m_show ? m_show->showId() : QString();
    m_running = true;
    // Set to enter the loop the first time; each pass clears it, so it is true again only if
    // another call came in.
    m_askedAgain = true;
    try {
        while (self && self->m_askedAgain && self->m_show) {
            self->m_askedAgain = false;
            QStringList guids;
            QStringList descriptions;
            for (const RssEpisode &e : self->m_show->episodes()) {
                const auto it = self->m_searchTexts.constFind(e.guid);
                // A text is reused while the description it was made from is unchanged. If one of
                // 300 episodes gets new notes, just that one is prepared again.
                if (it != self->m_searchTexts.cend() && it->first == e.description)
                    continue;
                guids.append(e.guid);
                descriptions.append(e.description);
            }
            if (guids.isEmpty())
                break;
            self->setPreparing(true);
            const auto &prepare = environment().prepareTexts;
            // The default runs on a pool thread with its own copy of the descriptions, so parsing
            // does not hold up the interface.
            QFuture<QStringList> work = prepare
                ? prepare(descriptions)
                : QtConcurrent::run(&Shownote::shownoteSearchTexts, descriptions);
            const QStringList texts = co_await work;
            if (!self)
                co_return;
            // Released during the wait: the texts are dropped and no signal is sent.
            if (self->m_disposed) {
                self->m_running = false;
                co_return;
            }
            // Texts are paired with guids by position. Each is stored with the description that
            // was sent, so notes that changed during the wait still count as outdated. Should
            // fewer texts come back, the remaining episodes are gathered again by a later pass.
            for (qsizetype i = 0; i < guids.size() && i < texts.size(); ++i)
                self->m_searchTexts.insert(guids.at(i), { descriptions.at(i), texts.at(i) });
            ++self->m_notesRevision;
            Q_EMIT self->notesRevisionChanged();
            self->refreshHits();
        }
    } catch (const std::exception &e) {
        // A failure is logged and goes on to the cleanup below, so a later call can try again.
        Log::warning(
            u"Prepare shownote search text failed show="_s + showId + u": "_s + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Cleared before setPreparing() emits, so a prepareNotes() called from those signals starts a
    // new run instead of marking a finished one.
    self->m_running = false;
    if (!self->m_disposed)
        self->setPreparing(false);
}
