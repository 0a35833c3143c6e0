/*
 * Loads one author's shows through the injected services and publishes them as a filtered list
 * model. load() keeps the unfiltered answer in m_loaded and refreshVisible() rebuilds the grid
 * from it, so a change of minor mode needs no new request. Overlapping loads share a generation
 * counter that lets the newest one alone write its result.
 */
#include "features/author_shows/author_shows_controller.h"

#include "services/logger/log.h"

#include <QPointer>

using namespace Qt::StringLiterals;

AuthorShowsController::AuthorShowsController(AuthorShowsServices services, QString author, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_author(std::move(author))
    , m_model(new ShowListModel(this))
{ }

std::optional<QString> AuthorShowsController::readAuthor(const QVariant &argument)
{
    if (argument.typeId() == QMetaType::QString && !argument.toString().isEmpty())
        return argument.toString();
    return std::nullopt;
}

QString AuthorShowsController::state() const
{
    // Loading wins over an error, and an error over the list: after a failed reload m_loaded still
    // holds the earlier shows.
    if (m_loading)
        return u"loading"_s;
    if (!m_error.isEmpty())
        return u"error"_s;
    return m_model->count() > 0 ? u"shows"_s : u"empty"_s;
}

QCoro::Task<> AuthorShowsController::load()
{
    QPointer<AuthorShowsController> self(this);
    // Raised before the empty-author exit too, so that exit also outdates a request still waiting.
    // With loads 1 and 2 in flight, load 1 resumes, finds 2 and drops its answer.
    const quint64 generation = ++m_generation;
    if (m_author.isEmpty()) {
        m_loading = false;
        m_error.clear();
        m_loaded.clear();
        refreshVisible();
        co_return;
    }
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    std::optional<QList<AuthorShowItem>> answer;
    QString failure;
    try {
        // Thrown inside the try, so a missing service takes the same path as a failed request.
        if (!m_services.listShowsByAuthor)
            throw std::runtime_error("no catalog API");
        const QString author = m_author;
        QList<AuthorShowItem> items = co_await m_services.listShowsByAuthor(author);
        answer = std::move(items);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // self is tested first, because m_generation can't be read once the controller is gone.
    if (!self || generation != m_generation)
        co_return;
    if (answer) {
        m_loaded = std::move(*answer);
    } else {
        Log::warning(u"Load author shows failed author="_s + m_author + u": "_s + failure);
        m_error = m_services.translate(u"authorShows.error"_s);
    }
    m_loading = false;
    refreshVisible();
}

void AuthorShowsController::reload()
{
    load();
}

void AuthorShowsController::openShow(const QString &showId)
{
    if (!showId.isEmpty() && m_services.openShow)
        m_services.openShow(showId);
}

void AuthorShowsController::refreshVisible()
{
    const bool hideExplicit = m_services.minorMode && m_services.minorMode();
    QList<ShowListEntry> entries;
    for (const AuthorShowItem &item : std::as_const(m_loaded)) {
        if (hideExplicit && item.isExplicit())
            continue;
        ShowListEntry e;
        e.showId = item.showId;
        e.title = item.title;
        e.coverUrl = item.coverUrl;
        e.explicitContent = item.isExplicit();
        entries.append(e);
    }
    m_model->setEntries(std::move(entries));
    Q_EMIT changed();
}
