/*
 * Turns raw column values of the offline database into dictionary entries in two stages. First
 * stardict or glimra copies the columns into a plain row struct, tolerating missing, NULL and
 * oddly typed values. Then entry parses the packed text fields of a stardict row, skipping pieces
 * it cannot use, while glimraEntry hands JSON content to the shared entry reader and throws when
 * that content is not an object.
 */
#include "services/dict/local_dict_rows.h"

#include "models/dict_entry_json.h"
#include "utils/text_spaces.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QString text(const QList<QVariant> &values, qsizetype i)
{
    if (i >= values.size() || values[i].isNull())
        return {};
    const QVariant &v = values[i];
    // A BLOB is read as UTF-8, as SQLite's own text conversion does.
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

// An integer column as it is; anything else through its decimal text, 0 when that fails.
qint64 integer(const QList<QVariant> &values, qsizetype i)
{
    if (i >= values.size() || values[i].isNull())
        return 0;
    const QVariant &v = values[i];
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    bool ok = false;
    // Covers numbers stored as text: " 4 " reads as 4, while "4.5" fails the conversion and reads
    // as 0.
    const qint64 n = text(values, i).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

namespace LocalDictRows {

LocalDictRow stardict(const QList<QVariant> &values, const QString &searched)
{
    LocalDictRow row;
    row.word = values.isEmpty() || values[0].isNull() ? searched : text(values, 0);
    row.phonetic = text(values, 1);
    row.translation = text(values, 2);
    // Index 3, the pos column, is skipped; these indexes must stay in step with the order in
    // stardictColumns.
    row.exchange = text(values, 4);
    row.tag = text(values, 5);
    row.collins = integer(values, 6);
    row.oxford = integer(values, 7);
    return row;
}

LocalGlimraRow glimra(const QList<QVariant> &values, const QString &searched)
{
    return { values.isEmpty() || values[0].isNull() ? searched : text(values, 0), text(values, 1) };
}

QList<DictSense> parseSenses(const QString &translation)
{
    // Lower-case abbreviations, each ending in a dot: "n.", "vt. vi.".
    static const QRegularExpression pattern(u"^((?:[a-z]+\\.\\s*)+)(.*)$"_s);
    QList<DictSense> senses;
    for (const QString &raw : translation.split(u'\n')) {
        const QString line = TextSpaces::trimmed(raw);
        if (line.isEmpty())
            continue;
        DictSense sense;
        const QRegularExpressionMatch m = pattern.match(line);
        const QString rest = m.hasMatch() ? TextSpaces::trimmed(m.captured(2)) : QString();
        // "vt. vi. run" splits into "vt. vi." and "run". A line holding only "n." leaves no rest,
        // so the whole line becomes the definition rather than a sense without text.
        if (!rest.isEmpty()) {
            sense.partOfSpeech = TextSpaces::trimmed(m.captured(1));
            sense.definition = rest;
        } else {
            sense.definition = line;
        }
        senses.append(std::move(sense));
    }
    return senses;
}

DictEntry entry(const LocalDictRow &row)
{
    DictEntry e;
    e.word = row.word;
    e.source = DictSource::EcdictOffline;
    e.senses = parseSenses(row.translation);
    static const QString inflectionCodes = u"pdi3rts"_s;
    for (const QString &item : row.exchange.split(u'/')) {
        // Skips items without a colon, with nothing before it or with nothing after it.
        const qsizetype colon = item.indexOf(u':');
        if (colon <= 0 || colon == item.size() - 1)
            continue;
        const QString code = item.left(colon);
        const QString form = TextSpaces::trimmed(QStringView(item).mid(colon + 1));
        if (form.isEmpty())
            continue;
        // "p:ran/0:run/1:p" gives one inflection with the key "dict.exchange.p" and the form
        // "ran", and the base form "run". If "0" occurs twice the last one wins. The length check
        // below matters because contains is a substring test and would accept a code such as "pd".
        if (code == u"0"_s)
            e.baseForm = form;
        else if (code.size() == 1 && inflectionCodes.contains(code))
            e.inflections.append({ u"dict.exchange."_s + code, form });
        // "1" (which forms of the lemma this word is) and unknown codes are not shown.
    }
    const QString phonetic = TextSpaces::trimmed(row.phonetic);
    if (!phonetic.isEmpty())
        e.phonetics.append({ std::nullopt, phonetic, std::nullopt });
    qsizetype start = -1;
    // Runs one step past the end so that the last tag is closed too; the size test comes first and
    // keeps row.tag[i] in range. For "ab cd", "ab" is added at i = 2 and "cd" at i = 5. Runs of
    // spaces add no empty tags.
    for (qsizetype i = 0; i <= row.tag.size(); ++i) {
        const bool space = i == row.tag.size() || TextSpaces::isPatternSpace(row.tag[i].unicode());
        if (!space && start < 0)
            start = i;
        else if (space && start >= 0) {
            e.tags.append(row.tag.mid(start, i - start));
            start = -1;
        }
    }
    // A zero, negative or unreadable value leaves e.collins as it was constructed.
    if (row.collins >= 1)
        e.collins = row.collins;
    e.oxford = row.oxford > 0;
    return e;
}

DictEntry glimraEntry(const LocalGlimraRow &row)
{
    nlohmann::json content = DictEntryJson::parse(row.content.toUtf8());
    // Anything but an object would read as an entry with nothing in it.
    if (content.is_discarded() || !content.is_object())
        throw LocalDictRowError("glimra content is not a JSON object word=" + row.word.toStdString());
    // The row is wrapped in the object that DictEntryJson::entry takes, with the headword from its
    // own column and the language fixed to zh-Hans.
    nlohmann::json top = nlohmann::json::object();
    top["word"] = row.word.toStdString();
    top["lang"] = "zh-Hans";
    top["content"] = std::move(content);
    return DictEntryJson::entry(top, DictSource::EcdictOffline);
}

} // namespace LocalDictRows
