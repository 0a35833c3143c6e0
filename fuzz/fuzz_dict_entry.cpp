// Dictionary entry JSON (backend answers, the offline Glimra content): any bytes either are no
// object or read into an entry whose optional texts are never blank and whose lists hold no
// empty text. The clipboard normaliser gets the same bytes as text.
#include "models/dict_entry.h"
#include "utils/detail_query.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
void present(const std::optional<QString> &t)
{
    check(!t || !t->trimmed().isEmpty());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto e = DictEntry::fromJsonText(bytes)) {
        for (const auto *list : { &e->tags, &e->wordFamily, &e->synonyms, &e->antonyms })
            for (const QString &t : *list)
                check(!t.isEmpty());
        for (const auto &o : { e->baseForm, e->etymology, e->glimraId, e->cefr, e->tip, e->note })
            present(o);
        for (const DictPhonetic &p : e->phonetics) {
            present(p.label);
            present(p.uk);
            present(p.us);
        }
        for (const DictSense &s : e->senses)
            present(s.definitionEn);
        (void)e->hasBaseForm();
        (void)e->primaryPhonetic();
    }
    const DetailQuery q = normalizeDetailQuery(QString::fromUtf8(bytes));
    check((q.status == DetailQueryStatus::Ok) == !q.word.isEmpty());
    return 0;
}
