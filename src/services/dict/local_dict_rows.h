#pragma once

#include "models/dict_entry.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

// One `stardict` row as the lookup reads it; NULL texts read as "".
struct LocalDictRow {
    QString word;
    QString phonetic;
    QString translation;
    QString exchange;
    QString tag;
    qint64 collins = 0;
    qint64 oxford = 0;
};

// One `glimra` row: the headword and its content, JSON text in the entry's content form.
struct LocalGlimraRow {
    QString word;
    QString content;
};

// A failure of the offline database or of its download; the text is for the log only.
class LocalDictError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A row whose content does not read (the database itself answered).
class LocalDictRowError : public LocalDictError {
public:
    using LocalDictError::LocalDictError;
};

// Reading the offline dictionary's rows into entries: whatever a column holds (a file shared
// by anyone can hold anything), a row reads or throws LocalDictError, never worse.
namespace LocalDictRows {

// The columns of stardictColumns, in that order (missing values read as NULL); a NULL word
// is the searched text.
LocalDictRow stardict(const QList<QVariant> &values, const QString &searched);
LocalGlimraRow glimra(const QList<QVariant> &values, const QString &searched);

DictEntry entry(const LocalDictRow &row);
// Throws LocalDictRowError when the content is not a JSON object.
DictEntry glimraEntry(const LocalGlimraRow &row);
QList<DictSense> parseSenses(const QString &translation);

// What the lookups select.
inline constexpr const char *stardictColumns
    = "word, phonetic, translation, pos, exchange, tag, collins, oxford";
inline constexpr const char *glimraColumns = "word, content";

} // namespace LocalDictRows
