/*
 * Works out which category tabs are shown, in what order, and which are hidden, by laying the
 * user's stored ids over the categories now on offer. Reads and changes alike start from
 * resolve(), which cleans the stored lists; hide(), unhide() and reorderVisible() edit its result
 * and hand both full lists to write(). That stores them under the current user's key and calls
 * bump(), so views ask again. The pinned category stays out of the lists written and is put in
 * front on each read.
 */
#include "services/catalog/discover_nav_prefs_service.h"

#include "models/json_read.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/storage/key_value_store.h"
#include "utils/user_id.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
// Anything but an array reads as an empty list, so a damaged entry counts as no preference.
QStringList textList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray())
        out << JsonRead::text(v);
    return out;
}

QStringList idsOf(const QList<PodcastCategory> &list)
{
    QStringList ids;
    ids.reserve(list.size());
    for (const auto &c : list)
        ids << c.genreId;
    return ids;
}
} // namespace

DiscoverNavPrefsService::DiscoverNavPrefsService(int revision, KeyValueStore *store,
    CurrentUserIdFn currentUserId, PodcastCategoriesProvider *categories, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_currentUserId(std::move(currentUserId))
    , m_categories(categories)
    , m_revision(revision)
{
    if (categories)
        connect(categories, &PodcastCategoriesProvider::categoriesChanged, this,
            &DiscoverNavPrefsService::categoriesChanged);
}

// Asks for the user id on each call, so reads and writes follow a change of user at once.
QString DiscoverNavPrefsService::storageKey() const
{
    const QString id = UserId::orEmpty(m_currentUserId).trimmed();
    return keyPrefix + (id.isEmpty() ? u"__guest__"_s : id);
}

DiscoverNavPrefsService::Stored DiscoverNavPrefsService::read() const
{
    if (!m_store)
        return {};
    const QJsonValue value = m_store->value(storageKey());
    if (!value.isObject())
        return {};
    const QJsonObject o = value.toObject();
    return { textList(o.value(u"order"_s)), textList(o.value(u"hidden"_s)) };
}

QStringList DiscoverNavPrefsService::Resolved::movableIds() const
{
    return idsOf(pinned ? visible.mid(1) : visible);
}

QStringList DiscoverNavPrefsService::Resolved::hiddenIds() const
{
    return idsOf(hidden);
}

// With 2001, 2002, 2003, 2006 and 2008 on offer, a stored order of 2006, 2002 and a hidden 2003
// give the visible tabs 2001, 2006, 2002, 2008: a category that neither list names goes to the
// end.
DiscoverNavPrefsService::Resolved DiscoverNavPrefsService::resolve() const
{
    const QList<PodcastCategory> listed
        = m_categories ? m_categories->categories() : PodcastCategoriesProvider::builtIn();
    // One entry per id: the first place, the last names.
    QStringList order;
    QHash<QString, PodcastCategory> byId;
    for (const auto &c : listed) {
        if (!byId.contains(c.genreId))
            order << c.genreId;
        byId.insert(c.genreId, c);
    }
    const Stored stored = read();
    QStringList visibleIds;
    // Unknown ids, repeats and the pinned one are dropped here, so the lookups in byId further
    // down find an entry for every id.
    for (const QString &id : stored.order)
        if (id != pinnedGenreId && byId.contains(id) && !visibleIds.contains(id))
            visibleIds << id;
    QStringList hiddenIds;
    // An id in both stored lists counts as visible, so no category shows up twice.
    for (const QString &id : stored.hidden)
        if (id != pinnedGenreId && byId.contains(id) && !visibleIds.contains(id) && !hiddenIds.contains(id))
            hiddenIds << id;
    for (const QString &id : order)
        if (id != pinnedGenreId && !visibleIds.contains(id) && !hiddenIds.contains(id))
            visibleIds << id;

    Resolved r;
    if (byId.contains(pinnedGenreId)) {
        r.visible << byId.value(pinnedGenreId);
        r.pinned = true;
    }
    for (const QString &id : visibleIds)
        r.visible << byId.value(id);
    for (const QString &id : hiddenIds)
        r.hidden << byId.value(id);
    return r;
}

QList<PodcastCategory> DiscoverNavPrefsService::visibleCategories() const
{
    return resolve().visible;
}

QList<PodcastCategory> DiscoverNavPrefsService::hiddenCategories() const
{
    return resolve().hidden;
}

bool DiscoverNavPrefsService::hide(const QString &genreId)
{
    if (genreId == pinnedGenreId)
        return false;
    const Resolved r = resolve();
    QStringList movable = r.movableIds();
    // Fails for an unknown or already hidden id, before anything is written.
    if (!movable.removeOne(genreId))
        return false;
    write(movable, r.hiddenIds() << genreId);
    return true;
}

bool DiscoverNavPrefsService::unhide(const QString &genreId)
{
    const Resolved r = resolve();
    QStringList hidden = r.hiddenIds();
    if (!hidden.removeOne(genreId))
        return false;
    // A category that returns takes the last place; its earlier position isn't kept.
    write(r.movableIds() << genreId, hidden);
    return true;
}

bool DiscoverNavPrefsService::reorderVisible(int from, int to)
{
    const Resolved r = resolve();
    // Without the pinned category (a configuration that lacks it) every tab moves, and the
    // positions need no shift.
    const int first = r.pinned ? 1 : 0;
    const int n = int(r.visible.size());
    if (from < first || from >= n || to < first || to >= n || from == to)
        return false;
    QStringList movable = r.movableIds();
    // Positions count the pinned tab but the movable list lacks it: with it present, a move from 3
    // to 1 becomes move(2, 0).
    movable.move(from - first, to - first);
    write(movable, r.hiddenIds());
    return true;
}

void DiscoverNavPrefsService::reloadForCurrentUser()
{
    bump();
}

// Expects both lists whole and without the pinned id, since they replace what was stored. Without
// a store nothing is kept, yet views are still told to read again.
void DiscoverNavPrefsService::write(const QStringList &order, const QStringList &hidden)
{
    if (m_store)
        m_store->setValue(storageKey(),
            QJsonObject { { u"order"_s, QJsonArray::fromStringList(order) },
                { u"hidden"_s, QJsonArray::fromStringList(hidden) } });
    bump();
}

void DiscoverNavPrefsService::bump()
{
    // Raised before the signals, so a handler that reads it sees the new number.
    ++m_revision;
    Q_EMIT revisionChanged();
    Q_EMIT categoriesChanged();
}
