/*
 * Builds JSON text by hand to keep insertion order, leaving the escaping and number formatting to
 * Qt. Values are serialised when added, so later changes to a nested object don't reach its
 * parent; the final step only joins keys and stored bytes.
 */
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One value written compactly: wrapped in a list so that scalars can be written too.
QByteArray writeValue(const QJsonValue &value)
{
    const QByteArray list = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // Cuts off the list's brackets: [5] becomes 5.
    return list.mid(1, list.size() - 2);
}

} // namespace

OrderedJson &OrderedJson::add(const QString &key, const QJsonValue &value)
{
    // Entries are appended without looking for the key, so adding one twice writes it twice.
    m_entries.append({ key, writeValue(value) });
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, const OrderedJson &object)
{
    m_entries.append({ key, object.toJson() });
    return *this;
}

OrderedJson &OrderedJson::add(const QString &key, const QList<OrderedJson> &objects)
{
    m_entries.append({ key, listToJson(objects) });
    return *this;
}

QList<QString> OrderedJson::keys() const
{
    QList<QString> out;
    for (const auto &e : m_entries)
        out.append(e.first);
    return out;
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i > 0)
            out += ',';
        // Keys go through the same writer as values, which quotes and escapes them.
        out += writeValue(m_entries[i].first);
        out += ':';
        out += m_entries[i].second;
    }
    out += '}';
    return out;
}

QByteArray OrderedJson::listToJson(const QList<OrderedJson> &objects)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            out += ',';
        out += objects[i].toJson();
    }
    out += ']';
    return out;
}
