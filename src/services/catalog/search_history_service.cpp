/*
 * Keeps a short list of recent searches per user as a JSON array in the key-value store. record()
 * reads the list through entries(), puts the new query in front and saves through write(), which
 * also raises the revision so that bindings read again. The list isn't held in memory and the key
 * is worked out on each access, so the next call after a change of user uses that user's list.
 */
#include "services/catalog/search_history_service.h"

#include "services/storage/key_value_store.h"
#include "utils/text_spaces.h"
#include "utils/user_id.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

SearchHistoryService::SearchHistoryService(
    KeyValueStore *store, CurrentUserIdFn currentUserId, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_currentUserId(std::move(currentUserId))
{ }

QString SearchHistoryService::currentKey() const
{
    const QString id = TextSpaces::trimmed(UserId::orEmpty(m_currentUserId));
    return QString::fromLatin1(keyPrefix) + u'.' + (id.isEmpty() ? u"__guest__"_s : id);
}

QStringList SearchHistoryService::entries() const
{
    if (!m_store)
        return {};
    const QJsonValue value = m_store->value(currentKey());
    if (!value.isArray())
        return {};
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        // The text form of each element, as written by whoever wrote it.
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isDouble())
            text = QString::number(v.toDouble());
        else if (v.isBool())
            text = v.toBool() ? u"true"_s : u"false"_s;
        // Null, arrays and objects have no text form here and are skipped without counting towards
        // the limit.
        if (text.isEmpty())
            continue;
        out.append(text);
        if (out.size() == maxEntries)
            break;
    }
    return out;
}

void SearchHistoryService::record(const QString &query)
{
    const QString trimmed = TextSpaces::trimmed(query);
    if (trimmed.isEmpty())
        return;
    const QString folded = trimmed.toLower();
    QStringList list { trimmed };
    for (const QString &e : entries()) {
        if (list.size() == maxEntries)
            break;
        // Drops the older spelling: recording "News" over "news", "art" leaves "News", "art".
        if (e.toLower() != folded)
            list.append(e);
    }
    write(list);
}

void SearchHistoryService::clear()
{
    // Stores an empty array; the key itself stays.
    write({});
}

void SearchHistoryService::write(const QStringList &list)
{
    if (m_store)
        m_store->setValue(currentKey(), QJsonArray::fromStringList(list));
    ++m_revision;
    Q_EMIT revisionChanged();
}
