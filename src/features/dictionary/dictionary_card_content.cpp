/*
 * Derives what a dictionary card shows from an entry: phonetic lines or one plain phonetic with
 * labels, then sections in a fixed order, and the links to two web dictionaries. The functions
 * keep no state, and blank phonetics, notes, words and phrases are dropped while the lists are
 * built. The `toVariant` overloads turn the results into maps for QML. The one for sections must
 * be given the entry's examples as well, because an Examples section carries no rows of its own.
 */
#include "features/dictionary/dictionary_card_content.h"

#include <QUrlQuery>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace DictionaryCardContent {

namespace {
// Missing and whitespace-only text count alike. A false answer also means the optional holds a
// value, which callers rely on when they dereference it.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QVariantMap chipMap(const Chip &c)
{
    return { { u"word"_s, c.word }, { u"labelKey"_s, c.labelKey }, { u"highlighted"_s, c.highlighted } };
}

// Trimming is only for the test; a word that is kept goes into its chip unchanged.
QList<Chip> plainChips(const QStringList &words)
{
    QList<Chip> out;
    for (const QString &w : words)
        if (!w.trimmed().isEmpty())
            out.append({ w, QString(), false });
    return out;
}
} // namespace

// Gives every phonetic exactly one slash at each end, whether the source had slashes or not. " /
// rʌn/ " is trimmed to "/ rʌn/", then `start` stops at 2 and `end` at 5, giving "/rʌn/". Slashes
// inside the text stay. Text of slashes alone gives "//", so callers filter out blank text first.
QString slashPhonetic(const QString &text)
{
    QString t = text.trimmed();
    qsizetype start = 0;
    while (start < t.size() && (t[start] == u'/' || t[start].isSpace()))
        ++start;
    qsizetype end = t.size();
    while (end > start && (t[end - 1] == u'/' || t[end - 1].isSpace()))
        --end;
    return u"/"_s + t.mid(start, end - start) + u"/"_s;
}

QList<PhoneticLine> phoneticLines(const DictEntry &entry, PronunciationAccent setting)
{
    QList<PhoneticLine> lines;
    for (qsizetype i = 0; i < entry.phonetics.size(); ++i) {
        const DictPhonetic &p = entry.phonetics[i];
        QList<PhoneticPart> parts;
        const auto add
            = [&parts](const std::optional<QString> &text, const char *key, PronunciationAccent a) {
                  if (!blank(text))
                      parts.append({ QString::fromLatin1(key), slashPhonetic(*text), a });
              };
        // The setting decides the order, not the choice: both accents are shown when present. Any
        // setting other than British puts the American one first.
        if (setting == PronunciationAccent::British) {
            add(p.uk, "dict.phonetic.uk", PronunciationAccent::British);
            add(p.us, "dict.phonetic.us", PronunciationAccent::American);
        } else {
            add(p.us, "dict.phonetic.us", PronunciationAccent::American);
            add(p.uk, "dict.phonetic.uk", PronunciationAccent::British);
        }
        // A phonetic with neither accent is dropped together with its label.
        if (parts.isEmpty())
            continue;
        PhoneticLine line;
        line.label = p.label.value_or(QString());
        line.parts = parts;
        // Only the entry's first phonetic speaks; a blank first one leaves no line that does.
        if (i == 0) {
            line.speakers = true;
            // The level sits on the first phonetic's line and needs a `glimraId` too; without one,
            // a `cefr` value is not shown.
            if (entry.glimraId && entry.cefr && !entry.cefr->trimmed().isEmpty())
                line.cefr = entry.cefr->trimmed();
        }
        lines.append(line);
    }
    return lines;
}

PlainPhonetic plainPhonetic(const DictEntry &entry)
{
    PlainPhonetic out;
    if (const auto primary = entry.primaryPhonetic(); primary && !primary->trimmed().isEmpty())
        out.text = slashPhonetic(*primary);
    // `labels` mixes translation keys, such as those built here from the tags, with the literal
    // stars added below.
    for (const QString &tag : entry.tags)
        if (!tag.trimmed().isEmpty())
            out.labels.append(u"dict.tag."_s + tag.trimmed());
    // One star per point, at most five: 3 gives "★★★" and 7 gives "★★★★★". Zero and negative
    // values add no label. The cap also bounds the string's length whatever number the entry
    // holds.
    if (entry.collins && *entry.collins > 0)
        out.labels.append(QString(qsizetype(std::min<qint64>(*entry.collins, 5)), QChar(0x2605)));
    if (entry.oxford)
        out.labels.append(u"dict.tag.oxford"_s);
    return out;
}

QList<Section> sections(const DictEntry &entry)
{
    QList<Section> out;
    // Marks the place only; `toVariant` fills in the rows from the examples passed to it.
    if (!entry.examples.isEmpty())
        out.append({ u"dict.examples"_s, SectionKind::Examples, {}, {}, {} });
    const auto text = [&out](const char *key, const std::optional<QString> &value) {
        if (!blank(value))
            out.append({ QString::fromLatin1(key), SectionKind::Text, value->trimmed(), {}, {} });
    };
    text("dict.tip", entry.tip);
    text("dict.note", entry.note);
    text("dict.etymology", entry.etymology);

    const bool ecdict = DictSources::isEcdict(entry.source);
    // The base form counts only for an ECDICT entry. Inflections may still all be blank, so the
    // section is added only if a chip came out of it.
    if ((ecdict && entry.hasBaseForm()) || !entry.inflections.isEmpty()) {
        Section forms { u"dict.inflections"_s, SectionKind::Chips, {}, {}, {} };
        // Placed first and highlighted, ahead of the inflections.
        if (ecdict && entry.hasBaseForm())
            forms.chips.append({ entry.baseForm->trimmed(), u"dict.baseForm"_s, true });
        for (const DictInflection &inf : entry.inflections)
            if (!inf.word.trimmed().isEmpty())
                forms.chips.append({ inf.word, inf.label.value_or(QString()), false });
        if (!forms.chips.isEmpty())
            out.append(forms);
    }
    const auto chips = [&out](const char *key, const QStringList &words) {
        QList<Chip> list = plainChips(words);
        if (!list.isEmpty())
            out.append({ QString::fromLatin1(key), SectionKind::Chips, {}, list, {} });
    };
    chips("dict.wordFamily", entry.wordFamily);
    chips("dict.synonyms", entry.synonyms);
    chips("dict.antonyms", entry.antonyms);
    // `chips` and `meanings` run in parallel and are matched by index, so a kept phrase adds to
    // both. A blank meaning becomes an empty string: "run out" without a meaning followed by "run
    // into" with "meet" gives {"", "meet"}. Skipping the blank would move "meet" to the wrong
    // phrase.
    Section phrases { u"dict.phrases"_s, SectionKind::Phrases, {}, {}, {} };
    for (const DictPhrase &p : entry.phrases) {
        if (p.phrase.trimmed().isEmpty())
            continue;
        phrases.chips.append({ p.phrase, QString(), true });
        phrases.meanings.append(blank(p.meaning) ? QString() : p.meaning->trimmed());
    }
    if (!phrases.chips.isEmpty())
        out.append(phrases);
    return out;
}

QUrl youdaoUrl(const QString &word)
{
    QUrl url(u"https://dict.youdao.com/result"_s);
    // The word is encoded before it joins the query, so that its own `&`, `=` or `#` can't end the
    // parameter: "R&D" becomes word=R%26D&lang=en. Strict mode then takes the encoded text without
    // trying to repair it.
    url.setQuery(
        u"word="_s + QString::fromLatin1(QUrl::toPercentEncoding(word)) + u"&lang=en"_s, QUrl::StrictMode);
    return url;
}

QUrl icibaUrl(const QString &word)
{
    QUrl url(u"https://www.iciba.com/word"_s);
    // Encoded for the same reason; "ice cream" becomes w=ice%20cream.
    url.setQuery(u"w="_s + QString::fromLatin1(QUrl::toPercentEncoding(word)), QUrl::StrictMode);
    return url;
}

QVariantList toVariant(const QList<PhoneticLine> &lines)
{
    QVariantList out;
    for (const PhoneticLine &l : lines) {
        QVariantList parts;
        // The accent is passed by name, so QML doesn't depend on the enum's numbers.
        for (const PhoneticPart &p : l.parts)
            parts.append(QVariantMap { { u"labelKey"_s, p.labelKey }, { u"text"_s, p.text },
                { u"accent"_s, PronunciationAccents::name(p.accent) } });
        out.append(QVariantMap { { u"label"_s, l.label }, { u"parts"_s, parts },
            { u"speakers"_s, l.speakers }, { u"cefr"_s, l.cefr } });
    }
    return out;
}

QVariantList toVariant(const QList<Section> &list, const QList<DictExample> &examples)
{
    QVariantList out;
    for (const Section &s : list) {
        QVariantMap m { { u"labelKey"_s, s.labelKey } };
        switch (s.kind) {
        case SectionKind::Examples: {
            m.insert(u"kind"_s, u"examples"_s);
            QVariantList rows;
            // Blank examples are not filtered here, so `index` is the example's position in the
            // list passed in.
            for (qsizetype i = 0; i < examples.size(); ++i)
                rows.append(QVariantMap { { u"index"_s, int(i) }, { u"text"_s, examples[i].text },
                    { u"translation"_s, examples[i].translation.value_or(QString()) } });
            m.insert(u"examples"_s, rows);
            break;
        }
        case SectionKind::Text:
            m.insert(u"kind"_s, u"text"_s);
            m.insert(u"text"_s, s.text);
            break;
        case SectionKind::Chips:
        case SectionKind::Phrases: {
            m.insert(u"kind"_s, s.kind == SectionKind::Chips ? u"chips"_s : u"phrases"_s);
            QVariantList chips;
            for (qsizetype i = 0; i < s.chips.size(); ++i) {
                QVariantMap c = chipMap(s.chips[i]);
                // Plain chips get no `meaning` key. `value(i)` gives an empty string if the
                // meanings run short, where indexing would be out of range.
                if (s.kind == SectionKind::Phrases)
                    c.insert(u"meaning"_s, s.meanings.value(i));
                chips.append(c);
            }
            m.insert(u"chips"_s, chips);
            break;
        }
        }
        out.append(m);
    }
    return out;
}

} // namespace DictionaryCardContent
