// The offline dictionary's row reader: a row of any column values (NULL, integer, text, blob)
// reads into an entry, or a Glimra row throws LocalDictRowError; never a crash, and what
// comes out keeps the entry's rules (no blank sense, tag or inflection).
#include "services/dict/local_dict_rows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The fields of the input, split at 0x1F; the first byte chooses each value's kind.
QList<QVariant> valuesOf(const QByteArray &bytes, uint8_t kinds, int count)
{
    QList<QVariant> values;
    const QList<QByteArray> fields = bytes.split('\x1f');
    for (int i = 0; i < count; ++i) {
        const QByteArray f = i < fields.size() ? fields[i] : QByteArray();
        switch ((kinds >> (i % 4 * 2)) & 3) {
        case 0:
            values.append(QVariant());
            break;
        case 1: {
            qint64 n = 0;
            std::memcpy(&n, f.constData(), size_t(std::min<qsizetype>(f.size(), 8)));
            values.append(QVariant(n));
            break;
        }
        case 2:
            values.append(QVariant(QString::fromUtf8(f)));
            break;
        default:
            values.append(QVariant(f));
        }
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const uint8_t kinds = data[0];
    const QString searched = QStringLiteral("word");

    const LocalDictRow row = LocalDictRows::stardict(valuesOf(bytes, kinds, 8), searched);
    const DictEntry e = LocalDictRows::entry(row);
    check(e.word == row.word && e.source == DictSource::EcdictOffline);
    for (const DictSense &s : e.senses)
        check(!s.definition.isEmpty());
    for (const QString &t : e.tags)
        check(!t.isEmpty());
    for (const DictInflection &i : e.inflections)
        check(!i.word.isEmpty() && i.label && i.label->startsWith(QStringLiteral("dict.exchange.")));
    check(!e.baseForm || !e.baseForm->isEmpty());
    check(!e.collins || *e.collins >= 1);

    const LocalGlimraRow glimra = LocalDictRows::glimra(valuesOf(bytes, kinds, 2), searched);
    try {
        const DictEntry g = LocalDictRows::glimraEntry(glimra);
        check(g.source == DictSource::EcdictOffline);
    } catch (const LocalDictRowError &) { }
    return 0;
}
