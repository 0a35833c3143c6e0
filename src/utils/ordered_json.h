#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

// A JSON object written with its keys in the order they were added. QJsonObject sorts its keys,
// and some backend bodies are compared key by key in a fixed order.
class OrderedJson {
public:
    OrderedJson &add(const QString &key, const QJsonValue &value);
    OrderedJson &add(const QString &key, const OrderedJson &object);
    OrderedJson &add(const QString &key, const QList<OrderedJson> &objects);
    // Adds the value only when `condition` holds.
    OrderedJson &addIf(bool condition, const QString &key, const QJsonValue &value)
    {
        return condition ? add(key, value) : *this;
    }

    OrderedJson &addNull(const QString &key) { return add(key, QJsonValue(QJsonValue::Null)); }

    bool isEmpty() const { return m_entries.isEmpty(); }
    QList<QString> keys() const;
    // Compact UTF-8 JSON.
    QByteArray toJson() const;
    static QByteArray listToJson(const QList<OrderedJson> &objects);

private:
    QList<QPair<QString, QByteArray>> m_entries; // key and its value already written
};
