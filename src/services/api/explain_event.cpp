/*
 * Turns parsed stream messages into typed explanation events. convert() gives each message to
 * toExplainEvent(), which parses the data as a JSON object and picks the event type by name;
 * messages that yield nothing are dropped and the rest keep their order. A missing or oddly typed
 * field does not reject an event, because textOf() and intOrZero() always return some value.
 */
#include "services/api/explain_event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
// Only what these events need; kept here so the unit depends on QtCore alone.
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers print without fraction or exponent, so 5.0 gives "5". The bound stays
        // below the qint64 limit of about 9.22e18, beyond which the cast is undefined.
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // Null and undefined end here, so a missing key reads as an empty string.
    return {};
}

int intOrZero(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Both 2.5 and 3000000000 give 0. The range test has to come before the cast, which is
    // undefined for values an int cannot hold.
    if (std::trunc(d) != d || std::fabs(d) > 2147483647.0)
        return 0;
    return static_cast<int>(d);
}
} // namespace

std::optional<ExplainEvent> toExplainEvent(const QString &name, const QString &data)
{
    if (name.isEmpty() || data.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (name == QLatin1String("session"))
        return ExplainSessionEvent { textOf(o.value(QStringLiteral("session_id"))),
            intOrZero(o.value(QStringLiteral("rounds_left"))) };
    if (name == QLatin1String("delta"))
        return ExplainDeltaEvent { textOf(o.value(QStringLiteral("text"))) };
    if (name == QLatin1String("done"))
        return ExplainDoneEvent { textOf(o.value(QStringLiteral("suggestion"))) };
    if (name == QLatin1String("error"))
        return ExplainErrorEvent { intOrZero(o.value(QStringLiteral("code"))),
            textOf(o.value(QStringLiteral("message"))) };
    return std::nullopt;
}

QList<ExplainEvent> ExplainSseDecoder::convert(const QList<SseMessage> &messages)
{
    QList<ExplainEvent> events;
    for (const SseMessage &m : messages)
        if (auto e = toExplainEvent(m.event, m.data))
            events.append(std::move(*e));
    return events;
}
