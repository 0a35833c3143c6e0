/*
 * Builds the map from which the screen lookup card is drawn. buildScreenLookupViewModel first
 * settles whether the card shows an error, an entry or loading, then fills the map with the help
 * of the functions above it, which shape phonetics, tags, senses, sections and links. These work
 * from their arguments alone and share no state. Several keys are inserted only when there is
 * something to show, so whoever reads the map must allow for missing ones.
 */
#include "features/screen_lookup/screen_lookup_view_model.h"

#include "features/dictionary/dictionary_card_content.h"
#include "services/dict/glimra_media.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/dict/mdict_document.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace ScreenLookupViewModel {

namespace {
// Text made only of white space counts as absent, so it produces no label, tag or phonetic item.
bool present(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

QVariantMap chip(const DictionaryCardContent::Chip &c, const Translator &translate)
{
    QVariantMap m { { u"text"_s, c.word }, { u"emphasized"_s, c.highlighted } };
    if (!c.labelKey.isEmpty())
        m.insert(u"prefix"_s, translate(c.labelKey)); // a caption that is no key shows as it is
    return m;
}

// Part of speech and definition are in each map; the other keys are there only if the entry has
// the value, so a missing key means "none" rather than an empty text.
QVariantList senses(const DictEntry &entry)
{
    QVariantList out;
    for (const DictSense &s : entry.senses) {
        QVariantMap m { { u"pos"_s, s.partOfSpeech }, { u"definition"_s, s.definition } };
        if (s.definitionEn)
            m.insert(u"definitionEn"_s, *s.definitionEn);
        if (s.example)
            m.insert(u"example"_s, *s.example);
        if (s.exampleTranslation)
            m.insert(u"exampleTranslation"_s, *s.exampleTranslation);
        out.append(m);
    }
    return out;
}

// A null string removes the query together with its question mark, so the caller can append "?w="
// or "?word=" without getting two.
QString siteBase(const QUrl &page)
{
    QUrl base = page;
    base.setQuery(QString());
    return base.toString(QUrl::FullyEncoded);
}
} // namespace

// Pairs each failure with the action that can help: retry for the online kinds, settings for a
// dictionary not yet downloaded, and the online switch for a local miss. LocalMiss breaks out to
// the last return, which also serves a value outside the enum.
QVariantMap errorBlock(DictErrorKind kind, const Translator &translate)
{
    // The message and label are translation keys, while the action is an identifier and therefore
    // stays untranslated.
    const auto block = [&translate](const char *message, const char *action, const char *label) {
        return QVariantMap { { u"message"_s, translate(QString::fromLatin1(message)) },
            { u"action"_s, QString::fromLatin1(action) },
            { u"actionLabel"_s, translate(QString::fromLatin1(label)) } };
    };
    switch (kind) {
    case DictErrorKind::RateLimited:
        return block("dict.error.rateLimited", "retry", "common.retry");
    case DictErrorKind::Unavailable:
        return block("dict.error.unavailable", "retry", "common.retry");
    case DictErrorKind::Generic:
        return block("dict.error.generic", "retry", "common.retry");
    case DictErrorKind::LocalNotDownloaded:
        return block("dict.localNotDownloaded", "settings", "localDict.title");
    case DictErrorKind::LocalMiss:
        break;
    }
    return block("dict.localMiss", "llm", "dict.switchOnline");
}

// Returns a list of rows, each itself a list of items. A plain ECDICT entry gives at most one row,
// with one unlabelled item; other entries give one row for each phonetic that has a usable form,
// with the preferred accent first.
QVariantList phoneticRows(const DictEntry &entry, PronunciationAccent accent, const Translator &translate)
{
    QVariantList rows;
    if (entry.isPlainEcdict()) {
        const QString primary = entry.primaryPhonetic().value_or(QString()).trimmed();
        if (!primary.isEmpty())
            rows.append(QVariant(QVariantList { QVariantMap {
                { u"label"_s, QString() }, { u"text"_s, DictionaryCardContent::slashPhonetic(primary) } } }));
        return rows;
    }
    struct Candidate {
        const char *labelKey;
        std::optional<QString> form;
        PronunciationAccent accent;
    };
    for (const DictPhonetic &p : entry.phonetics) {
        const Candidate uk { "dict.phonetic.uk", p.uk, PronunciationAccent::British };
        const Candidate us { "dict.phonetic.us", p.us, PronunciationAccent::American };
        // The accent sets the order and does not filter. With American preferred, an entry with
        // both forms gives US then UK, and one with only a UK form still shows it.
        QList<Candidate> kept;
        for (const Candidate &c :
            accent == PronunciationAccent::American ? QList { us, uk } : QList { uk, us })
            if (present(c.form))
                kept.append(c);
        // A skipped phonetic adds no row, so the next usable one still counts as the first. If
        // that one has a single accent, later rows get no buttons even when they have both.
        if (kept.isEmpty())
            continue;
        // Pronounce buttons only on the first row, and only when it offers both accents.
        const bool buttons = rows.isEmpty() && kept.size() == 2;
        QVariantList items;
        for (const Candidate &c : std::as_const(kept)) {
            QVariantMap item { { u"label"_s, translate(QString::fromLatin1(c.labelKey)) },
                { u"text"_s, DictionaryCardContent::slashPhonetic(*c.form) } };
            if (buttons)
                item.insert(u"speakAccent"_s, PronunciationAccents::name(c.accent));
            items.append(item);
        }
        // toMap returns a copy, so the changed map has to be written back into the list. The group
        // label sits on the first item only and stands for the whole row.
        if (present(p.label)) {
            QVariantMap first = items.first().toMap();
            first.insert(u"groupLabel"_s, p.label->trimmed());
            items.first() = first;
        }
        // Wrapped in a QVariant so the list goes in as one row; appending a bare list would add
        // its items one by one and lose the nesting.
        rows.append(QVariant(items));
    }
    return rows;
}

// What counts as a tag depends on the entry: one with a glimraId shows at most its CEFR level, an
// ECDICT entry its exam tags, stars and Oxford mark, and the rest nothing. A Collins rating of 7
// gives five stars, a rating of 0 none.
QVariantList tags(const DictEntry &entry, const Translator &translate)
{
    QVariantList out;
    // Tested before the source, so an entry with a glimraId never reaches the ECDICT tags.
    if (entry.glimraId) {
        if (present(entry.cefr))
            out.append(entry.cefr->trimmed());
        return out;
    }
    if (!DictSources::isEcdict(entry.source))
        return out;
    for (const QString &tag : entry.tags)
        if (!tag.trimmed().isEmpty())
            out.append(translate(u"dict.tag."_s + tag.trimmed()));
    // The rating arrives from outside: at most five stars, none for 0 or less.
    if (entry.collins && *entry.collins > 0)
        out.append(QString(qsizetype(std::min(*entry.collins, maxCollinsStars)), QChar(0x2605)));
    if (entry.oxford)
        out.append(translate(u"dict.tag.oxford"_s));
    return out;
}

// DictionaryCardContent decides which sections exist and in what order; this turns each into a map
// whose keys depend on its kind. A new kind needs a case here, or its section would carry a title
// and no content.
QVariantList sections(const DictEntry &entry, const Translator &translate)
{
    using namespace DictionaryCardContent;
    QVariantList out;
    for (const Section &s : DictionaryCardContent::sections(entry)) {
        QVariantMap m { { u"title"_s, translate(s.labelKey) } };
        switch (s.kind) {
        case SectionKind::Examples: {
            // Every example in the entry's order: its position is the index of "speakExample".
            QVariantList examples;
            for (const DictExample &e : entry.examples) {
                QVariantMap x { { u"text"_s, e.text } };
                if (e.translation)
                    x.insert(u"translation"_s, *e.translation);
                examples.append(x);
            }
            m.insert(u"speakLabel"_s, translate(u"dict.speakExample"_s));
            m.insert(u"examples"_s, examples);
            break;
        }
        case SectionKind::Text:
            m.insert(u"text"_s, s.text);
            break;
        case SectionKind::Chips: {
            QVariantList chips;
            for (const Chip &c : s.chips)
                chips.append(chip(c, translate));
            m.insert(u"chips"_s, chips);
            break;
        }
        case SectionKind::Phrases: {
            QVariantList phrases;
            for (qsizetype i = 0; i < s.chips.size(); ++i) {
                QVariantMap p { { u"phrase"_s, s.chips[i].word } };
                // value(i) yields an empty string past the end of the list, so there may be fewer
                // meanings than phrases; such a phrase goes without the "meaning" key.
                if (const QString meaning = s.meanings.value(i); !meaning.isEmpty())
                    p.insert(u"meaning"_s, meaning);
                phrases.append(p);
            }
            m.insert(u"phrases"_s, phrases);
            break;
        }
        }
        out.append(m);
    }
    return out;
}

// Works on the UTF-8 bytes, not on characters, so one letter may become several escapes: "café 1"
// gives "caf%C3%A9+1".
QString queryComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char ch : text.toUtf8()) {
        // char may be signed, and a byte above 0x7F would then give a negative index into hex. As
        // unsigned, 0xC3 splits into 12 and 3, which gives "C3".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += QLatin1Char(char(c));
        } else if (c == ' ') {
            out += u'+';
        } else {
            out += u'%';
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

// The addresses are put together as strings because the word is already encoded; "ice cream" ends
// up as "?w=ice+cream" and "?word=ice+cream&lang=en".
QVariantList links(const QString &word, bool allowed)
{
    if (!allowed || word.isEmpty())
        return {};
    const QString w = queryComponent(word);
    // The sites' addresses are the card's; only the paths and query members are fixed here.
    const QString iciba = siteBase(DictionaryCardContent::icibaUrl(QString())) + u"?w="_s + w;
    const QString youdao
        = siteBase(DictionaryCardContent::youdaoUrl(QString())) + u"?word="_s + w + u"&lang=en"_s;
    return {
        QVariantMap { { u"id"_s, u"iciba"_s },
            { u"title"_s, QString::fromUtf8(DictionaryCardContent::icibaTitle()) }, { u"url"_s, iciba } },
        QVariantMap { { u"id"_s, u"youdao"_s }, { u"title"_s, u"有道"_s }, { u"url"_s, youdao } },
    };
}

} // namespace ScreenLookupViewModel

QVariantMap buildScreenLookupViewModel(const ScreenLookupViewState &state, const ScreenLookupViewTexts &texts)
{
    using namespace ScreenLookupViewModel;
    const Translator &tr = texts.translate;
    const DictEntry *entry = state.entry;
    // Loading hides both an error and an entry that are still in the state, and an error hides an
    // entry. With none of the three set, the status falls back to "loading".
    const bool showError = !state.loading && state.errorKind;
    const bool showEntry = !state.loading && !state.errorKind && entry;

    QVariantMap card;
    // The entry's own word replaces the requested one once it is shown. The links at the end read
    // this value back, so they follow the word on the card.
    card.insert(u"word"_s, showEntry ? entry->word : state.word);
    card.insert(u"canGoBack"_s, state.canGoBack);
    card.insert(u"status"_s, showError ? u"error"_s : showEntry ? u"entry"_s : u"loading"_s);
    if (showError)
        card.insert(u"error"_s, errorBlock(*state.errorKind, tr));
    if (showEntry) {
        const DictEntry &e = *entry;
        if (!DictSources::isEcdict(e.source) && e.hasBaseForm())
            card.insert(u"baseForm"_s,
                QVariantMap { { u"label"_s, tr(u"dict.baseForm"_s) }, { u"word"_s, e.baseForm->trimmed() } });
        const QVariantList rows = phoneticRows(e, state.accent, tr);
        card.insert(u"phonetics"_s, rows);
        card.insert(u"tags"_s, tags(e, tr));
        // An MDict page with sounds of its own is pronounced by tapping them on the page.
        const bool speak
            = DictSources::isEcdict(e.source) || !rows.isEmpty() || (e.mdict && !e.mdict->hasAudio);
        // ECDICT entries always get the button, others when there is a phonetic row, and MDict
        // entries also when their page brings no audio. An MDict entry with audio but with
        // phonetic rows keeps it.
        card.insert(u"speak"_s, speak);
        // Both parts are needed: an MDict entry whose page has not been built takes the other
        // branch and is shown through its senses and sections.
        if (e.mdict && state.mdictHtml) {
            QVariantMap mdict { { u"html"_s, *state.mdictHtml },
                { u"baseUrl"_s, MdictDocument::documentUrl(e.mdict->bundle.id) },
                // The panel's page knows its bundle only as its addresses' host.
                { u"bundleId"_s, MdictDocument::host(e.mdict->bundle.id) } };
            if (state.resourceMissing)
                mdict.insert(u"missing"_s, tr(u"mdict.resourceMissing"_s));
            card.insert(u"mdict"_s, mdict);
        } else {
            card.insert(u"senses"_s, senses(e));
            // The picture is looked up only for an entry with senses; an entry without any gets
            // the "no definition" text instead.
            if (e.senses.isEmpty())
                card.insert(u"noDefinition"_s, tr(u"dict.noDefinition"_s));
            else if (const auto thumb = GlimraMedia(texts.glimraHost).thumbUrl(e.glimraId, e.media))
                card.insert(u"thumb"_s, *thumb);
            card.insert(u"sections"_s, sections(e, tr));
            if (e.glimraId)
                card.insert(u"attribution"_s, tr(u"dict.glimraAttribution"_s));
        }
    }
    // Links do not depend on the status, so a card that shows an error or is still loading offers
    // them too.
    card.insert(u"links"_s, links(card.value(u"word"_s).toString(), state.linksAllowed));
    return card;
}
