#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

// A failed statement of the playback database. Stores raise it from queries and changes alike.
class PlaybackSqlError : public std::runtime_error {
public:
    explicit PlaybackSqlError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromStdString(what()); }
};

namespace SqlSupport {

// Prepares (once) and runs a statement with the given values; throws PlaybackSqlError.
void prepare(QSqlQuery &query, const QString &sql);
void run(QSqlQuery &query, const QVariantList &values = {});
void runSql(QSqlDatabase &db, const QString &sql);

// A NULL-aware bound value.
template<typename T> QVariant orNull(const std::optional<T> &v)
{
    return v ? QVariant::fromValue(*v) : QVariant();
}

// Column values as stored, checked before use. An integer column may hold a real (SQLite keeps
// what it cannot convert losslessly); a real is taken only when finite and inside [lo, hi],
// truncated toward zero. Anything else, NULL included, gives nothing.
std::optional<qint64> integer(const QVariant &v, qint64 lo, qint64 hi);
std::optional<double> real(const QVariant &v, double lo, double hi);
bool flag(const QVariant &v); // non-zero is true; NULL is false
std::optional<QString> optionalText(const QVariant &v);

// BEGIN IMMEDIATE on construction; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(QSqlDatabase &db);
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    QSqlDatabase &m_db;
    bool m_open = false;
};

} // namespace SqlSupport
