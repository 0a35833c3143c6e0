/*
 * Wraps Qt Sql so that a failed statement becomes a `PlaybackSqlError` carrying the driver's text,
 * and turns loosely typed column values into checked ones. `Transaction` ties a write transaction
 * to a scope, so an exception from `run` inside it rolls the work back.
 */
#include "services/queue/sql_support.h"

#include <QSqlError>
#include <cmath>

namespace SqlSupport {

namespace {
QString describe(const QSqlError &e, const QString &sql)
{
    QString text = e.text();
    if (text.trimmed().isEmpty())
        text = QStringLiteral("unknown SQLite error");
    return text + QStringLiteral(" (") + sql.left(120) + QLatin1Char(')');
}
} // namespace

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw PlaybackSqlError(describe(query.lastError(), sql));
}

void run(QSqlQuery &query, const QVariantList &values)
{
    // Values are bound by position, so their order must follow the question marks in the SQL.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec())
        throw PlaybackSqlError(describe(query.lastError(), query.lastQuery()));
}

void runSql(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw PlaybackSqlError(describe(q.lastError(), sql));
}

std::optional<qint64> integer(const QVariant &v, qint64 lo, qint64 hi)
{
    if (v.isNull())
        return std::nullopt;
    // The stored type decides: a real 12.9 gives 12, but the text "12" gives nothing.
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < lo || n > hi)
            return std::nullopt;
        return n;
    }
    case QMetaType::Double: {
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || d < double(lo) || d > double(hi))
            return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> real(const QVariant &v, double lo, double hi)
{
    if (v.isNull())
        return std::nullopt;
    const int type = v.metaType().id();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < lo || d > hi)
        return std::nullopt;
    return d;
}

bool flag(const QVariant &v)
{
    if (v.isNull())
        return false;
    // Tested as a real, since conversion to an integer would round 0.3 to 0 and make it false.
    if (v.metaType().id() == QMetaType::Double)
        return v.toDouble() != 0.0;
    return v.toLongLong() != 0;
}

std::optional<QString> optionalText(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

// IMMEDIATE takes the write lock now instead of at the first write. SQLite does not nest these, so
// no other transaction may be open on the connection.
Transaction::Transaction(QSqlDatabase &db)
    : m_db(db)
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw PlaybackSqlError(q.lastError().text());
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open) {
        QSqlQuery q(m_db);
        // The result is ignored because a destructor must not throw.
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

void Transaction::commit()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT")))
        throw PlaybackSqlError(q.lastError().text());
    // Reached only when COMMIT succeeded; after a failure the destructor still rolls back.
    m_open = false;
}

} // namespace SqlSupport
