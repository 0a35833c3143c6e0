/*
 * Builds lookup states by hand, turns them into the nested QVariantMap that describes the card,
 * and compares that map with expected members, texts and order. Helpers make small entries, and
 * card() puts one into a state, lets the test adjust it and runs the builder with the English
 * texts. Phonetic rows and links are also checked through their static functions. One test feeds
 * the map to the panel's own parser, so that both sides must agree on the member names. Qt Test
 * runs a slot once per row of the slot with the same name plus _data, and the class has no fields,
 * so the tests don't depend on their order.
 */
#include "features/screen_lookup/screen_lookup_view_model.h"
#include "screen_lookup_state.h"
#include "services/dict/mdict/mdict_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The English table as the app has it; a key it lacks comes back unchanged.
Translator english()
{
    // The source directory is a string literal joined in at compile time, so the table is found
    // whatever directory the test is started from.
    QFile file(QStringLiteral(MERLOWAVE_SOURCE_DIR "/src/i18n/en_US.json"));
    file.open(QIODevice::ReadOnly);
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    // The table is captured by value, because the returned function is called after this one has
    // ended. Each parameter replaces its name with an @ in front: with n = 3, "@n" in a text
    // becomes "3".
    return { [table](const QString &key, const QVariantMap &params) {
                QString text = table.value(key).toString(key);
                for (auto it = params.begin(); it != params.end(); ++it)
                    text.replace(u'@' + it.key(), it.value().toString());
                return text;
            },
        {} };
}

// Only the word and the source are set. Tests that need phonetics, senses or tags add them, so
// what a card shows can be traced to the lines of its own test.
DictEntry entryOf(DictSource source, const QString &word = u"hello"_s)
{
    DictEntry e;
    e.word = word;
    e.source = source;
    return e;
}

// The bundle id b1 comes back in the expected resource address, and the base form differs from the
// headword so that the two can't be confused in a comparison. Copies of the entry share the one
// MdictEntry through the shared pointer.
DictEntry mdictEntry(bool hasAudio)
{
    DictEntry e = entryOf(DictSource::Mdict, u"run"_s);
    auto m = std::make_shared<MdictEntry>();
    m->bundle.id = u"b1"_s;
    m->headword = u"run"_s;
    m->html = u"<b>run</b>"_s;
    m->hasAudio = hasAudio;
    e.mdict = m;
    e.baseForm = u"ran"_s;
    return e;
}

// The state keeps a bare pointer to the entry, so the entry must live until this returns. The word
// follows the entry, or is "hello" when there is none. The adjustment runs last and can therefore
// override either, as wordAndBackFlag() does with the word.
QVariantMap card(const DictEntry *entry, std::function<void(ScreenLookupViewState &)> adjust = {})
{
    ScreenLookupViewState s;
    s.entry = entry;
    s.word = entry ? entry->word : u"hello"_s;
    if (adjust)
        adjust(s);
    return buildScreenLookupViewModel(s, { english(), u"https://files.example"_s });
}

// Expected lists are compared as a whole, so they must be in this same order: members() sorts its
// list, while glimraContent() writes its list already sorted.
QStringList keys(const QVariantMap &m)
{
    QStringList k = m.keys();
    k.sort();
    return k;
}

// "UK /a/ [british] (group)" per item, items of a row joined with " | ".
QStringList rows(const QVariantList &phonetics)
{
    QStringList out;
    for (const QVariant &row : phonetics) {
        QStringList items;
        for (const QVariant &v : row.toList()) {
            const QVariantMap item = v.toMap();
            // A part without a label would begin with the separating space, and trimming removes
            // it: an empty label with /a/ gives "/a/", not " /a/".
            QString t = QString(item.value(u"label"_s).toString() + u' ' + item.value(u"text"_s).toString())
                            .trimmed();
            // Presence is tested, not content, so an accent member that is there but empty would
            // show up as " []" and fail the comparison.
            if (item.contains(u"speakAccent"_s))
                t += u" ["_s + item.value(u"speakAccent"_s).toString() + u']';
            if (item.contains(u"groupLabel"_s))
                t += u" ("_s + item.value(u"groupLabel"_s).toString() + u')';
            items << t;
        }
        // A row without items would still add an empty string here, so an expected empty list
        // means that no row was emitted at all.
        out << items.join(u" | "_s);
    }
    return out;
}
} // namespace

// The card the panel draws: which members a state gives, the phonetic rows, the tags with the
// bounded Collins stars, the sections and the outside links.
class TestScreenLookupViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void members_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("members");
        // These four members are in the card in all the states below, whether it is loading,
        // failed or filled. The links member stays even when there are no links to list.
        const QStringList always { u"canGoBack"_s, u"links"_s, u"status"_s, u"word"_s };
        const QStringList entry = always
            + QStringList { u"noDefinition"_s, u"phonetics"_s, u"sections"_s, u"senses"_s, u"speak"_s,
                  u"tags"_s };
        // The order of precedence is loading, then error, then entry. This row and the next both
        // have an entry set, and neither may show any of its content.
        QTest::newRow("loading, even with an entry and an error") << u"loading"_s << u"loading"_s << always;
        QTest::newRow("error") << u"error"_s << u"error"_s << always + QStringList { u"error"_s };
        // With no entry, no error and no loading flag, the card still reports loading, so the
        // panel has no separate empty status to handle.
        QTest::newRow("nothing yet") << u"empty"_s << u"loading"_s << always;
        QTest::newRow("plain entry") << u"entry"_s << u"entry"_s << entry;
        // The built page takes the place of the senses, the sections and the text for a missing
        // definition. Phonetics, tags and the speak flag stay beside it.
        QTest::newRow("MDict page built")
            << u"mdict"_s << u"entry"_s
            << always + QStringList { u"baseForm"_s, u"mdict"_s, u"phonetics"_s, u"speak"_s, u"tags"_s };
        QTest::newRow("MDict page not built: the senses instead")
            << u"mdictNoPage"_s << u"entry"_s << entry + QStringList { u"baseForm"_s };
    }
    void members()
    {
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(QStringList, members);
        const DictEntry plain = entryOf(DictSource::EcdictOnline);
        const DictEntry mdict = mdictEntry(false);
        // The prefix test catches both MDict states, but only the exact name "mdict" gets page
        // HTML further down. That makes "mdictNoPage" the same entry without its page.
        const QVariantMap c = card(state.startsWith(u"mdict"_s) ? &mdict
                : state == u"empty"                             ? nullptr
                                                                : &plain,
            [&](ScreenLookupViewState &s) {
                s.loading = state == u"loading";
                if (state == u"loading" || state == u"error")
                    s.errorKind = DictErrorKind::Generic;
                if (state == u"mdict")
                    s.mdictHtml = u"<html>page</html>"_s;
            });
        QCOMPARE(c.value(u"status"_s).toString(), status);
        members.sort();
        // The whole key list is compared, so a member too many fails just as a missing one does.
        QCOMPARE(keys(c), members);
    }

    void errorBlocks_data()
    {
        QTest::addColumn<DictErrorKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");
        QTest::newRow("rate limited")
            << DictErrorKind::RateLimited << u"Too many lookups, please try again shortly"_s << u"retry"_s
            << u"Retry"_s;
        QTest::newRow("unavailable") << DictErrorKind::Unavailable
                                     << u"Dictionary is unavailable, please try again later"_s << u"retry"_s
                                     << u"Retry"_s;
        QTest::newRow("generic") << DictErrorKind::Generic << u"Lookup failed, please retry"_s << u"retry"_s
                                 << u"Retry"_s;
        // The action tells the panel what its button does, and the label is the button's text.
        // Retrying is offered for the first three kinds only: a dictionary that isn't downloaded
        // leads to the settings, and a word it doesn't have leads to the LLM lookup.
        QTest::newRow("not downloaded")
            << DictErrorKind::LocalNotDownloaded << u"Local dictionary not downloaded"_s << u"settings"_s
            << u"Dictionary"_s;
        QTest::newRow("not in the dictionary")
            << DictErrorKind::LocalMiss << u"Word not found in this dictionary"_s << u"llm"_s
            << u"Look up with LLM"_s;
    }
    void errorBlocks()
    {
        QFETCH(DictErrorKind, kind);
        QFETCH(QString, message);
        QFETCH(QString, action);
        QFETCH(QString, label);
        // No entry is given, so the error block has to be complete from the error kind alone.
        const QVariantMap error = card(nullptr, [kind](ScreenLookupViewState &s) { s.errorKind = kind; })
                                      .value(u"error"_s)
                                      .toMap();
        QCOMPARE(error.value(u"message"_s).toString(), message);
        QCOMPARE(error.value(u"action"_s).toString(), action);
        QCOMPARE(error.value(u"actionLabel"_s).toString(), label);
    }

    void phoneticRows_data()
    {
        QTest::addColumn<DictEntry>("entry");
        QTest::addColumn<PronunciationAccent>("accent");
        QTest::addColumn<QStringList>("rows");
        DictEntry plain = entryOf(DictSource::EcdictOffline);
        // The three fields are the group, the British form and the American form. The spaces and
        // slashes around this one are stripped before new slashes are added, so " /həˈləʊ/ "
        // doesn't end up with doubled slashes or inner spaces.
        plain.phonetics = { { std::nullopt, u" /həˈləʊ/ "_s, std::nullopt } };
        QTest::newRow("plain ECDICT: the primary form alone")
            << plain << PronunciationAccent::British << QStringList { u"/həˈləʊ/"_s };
        DictEntry blank = entryOf(DictSource::EcdictOnline);
        // A form of spaces and an empty form both count as absent, which leaves the phonetic
        // without parts and so without a row.
        blank.phonetics = { { std::nullopt, u"  "_s, u""_s } };
        QTest::newRow("plain ECDICT, blank") << blank << PronunciationAccent::American << QStringList();
        DictEntry glimra = entryOf(DictSource::EcdictOnline);
        glimra.glimraId = u"g1"_s;
        // The Glimra id is what turns the plain ECDICT form into labelled UK and US parts. The
        // second phonetic has only an American form, so its row has one part, and "//x//" shows
        // that repeated slashes are stripped too.
        glimra.phonetics
            = { { std::nullopt, u"həˈləʊ"_s, u"həˈloʊ"_s }, { u"noun"_s, std::nullopt, u"//x//"_s } };
        QTest::newRow("Glimra, British first: buttons only on a full first row")
            << glimra << PronunciationAccent::British
            << QStringList { u"UK /həˈləʊ/ [british] | US /həˈloʊ/ [american]"_s, u"US /x/ (noun)"_s };
        // The preferred accent changes the order within a row and nothing else. A row with only an
        // American form looks the same under both settings.
        QTest::newRow("American first")
            << glimra << PronunciationAccent::American
            << QStringList { u"US /həˈloʊ/ [american] | UK /həˈləʊ/ [british]"_s, u"US /x/ (noun)"_s };
        DictEntry llm = entryOf(DictSource::Llm);
        // The first phonetic is blank and gives no row, so "UK /a/" becomes the first row. It has
        // one part and gets no buttons, and the full row after it gets none either, because it
        // isn't the first.
        llm.phonetics = { { std::nullopt, std::nullopt, u" "_s }, { std::nullopt, u"a"_s, std::nullopt },
            { std::nullopt, u"b"_s, u"c"_s } };
        QTest::newRow("a skipped phonetic: the first row emitted has one part, so no buttons")
            << llm << PronunciationAccent::British << QStringList { u"UK /a/"_s, u"UK /b/ | US /c/"_s };
    }
    void phoneticRows()
    {
        QFETCH(DictEntry, entry);
        QFETCH(PronunciationAccent, accent);
        QFETCH(QStringList, rows);
        // The fetched variable rows hides the helper of the same name inside this function, so the
        // helper needs the leading ::.
        QCOMPARE(::rows(ScreenLookupViewModel::phoneticRows(entry, accent, english())), rows);
    }

    void tags_data()
    {
        QTest::addColumn<DictEntry>("entry");
        QTest::addColumn<QStringList>("tags");
        DictEntry ecdict = entryOf(DictSource::EcdictOnline);
        // Tag ids are turned into display names, such as cet4 into CET-4. The stars follow the
        // exam tags and Oxford comes last, and the comparison holds that order fixed.
        ecdict.tags = { u"cet4"_s, u"toefl"_s };
        ecdict.collins = 3;
        ecdict.oxford = true;
        QTest::newRow("exam tags, stars, Oxford")
            << ecdict << QStringList { u"CET-4"_s, u"TOEFL"_s, u"★★★"_s, u"Oxford 3000"_s };
        DictEntry huge = entryOf(DictSource::EcdictOffline);
        // The star text must be capped before it is built: without the limit of five, this value
        // would ask for a string of two billion characters.
        huge.collins = 2'000'000'000;
        QTest::newRow("an unbounded rating: five stars") << huge << QStringList { u"★★★★★"_s };
        DictEntry zero = entryOf(DictSource::EcdictOffline);
        zero.collins = 0;
        QTest::newRow("no stars for 0") << zero << QStringList();
        DictEntry negative = entryOf(DictSource::EcdictOffline);
        negative.collins = -4;
        QTest::newRow("no stars below 0") << negative << QStringList();
        // The copy keeps the exam tags, the three stars and the Oxford mark, so the expected list
        // shows that they are dropped for Glimra and not merely absent. The LLM copy below works
        // the same way.
        DictEntry glimra = ecdict;
        glimra.glimraId = u"g1"_s;
        glimra.cefr = u"B1"_s;
        QTest::newRow("Glimra: the CEFR level alone") << glimra << QStringList { u"B1"_s };
        DictEntry llm = ecdict;
        llm.source = DictSource::Llm;
        QTest::newRow("another source: none") << llm << QStringList();
    }
    void tags()
    {
        QFETCH(DictEntry, entry);
        QFETCH(QStringList, tags);
        QCOMPARE(card(&entry).value(u"tags"_s).toStringList(), tags);
    }

    void speakFlag_data()
    {
        QTest::addColumn<DictEntry>("entry");
        QTest::addColumn<bool>("pageBuilt");
        QTest::addColumn<bool>("speak");
        // ECDICT words can be spoken without any phonetics, while an AI entry needs at least one.
        // For a built MDict page the flag is off when the page brings its own sounds, so that
        // there aren't two ways to play the word.
        QTest::newRow("ECDICT without phonetics") << entryOf(DictSource::EcdictOffline) << false << true;
        QTest::newRow("AI entry without phonetics") << entryOf(DictSource::Llm) << false << false;
        DictEntry withPhonetic = entryOf(DictSource::Llm);
        withPhonetic.phonetics = { { std::nullopt, u"a"_s, std::nullopt } };
        QTest::newRow("AI entry with a phonetic") << withPhonetic << false << true;
        QTest::newRow("MDict page with its own sounds") << mdictEntry(true) << true << false;
        QTest::newRow("MDict page without sounds") << mdictEntry(false) << true << true;
    }
    void speakFlag()
    {
        QFETCH(DictEntry, entry);
        QFETCH(bool, pageBuilt);
        QFETCH(bool, speak);
        const QVariantMap c = card(&entry, [pageBuilt](ScreenLookupViewState &s) {
            if (pageBuilt)
                s.mdictHtml = u"<html></html>"_s;
        });
        // Comparing variants instead of calling toBool() makes a missing speak member fail even
        // where false is expected, because an invalid variant isn't equal to a false one.
        QCOMPARE(c.value(u"speak"_s), QVariant(speak));
    }

    void mdictBlock()
    {
        const DictEntry e = mdictEntry(true);
        QVariantMap c = card(&e, [](ScreenLookupViewState &s) { s.mdictHtml = u"<html>p</html>"_s; });
        QVariantMap mdict = c.value(u"mdict"_s).toMap();
        QCOMPARE(mdict.value(u"html"_s).toString(), u"<html>p</html>"_s);
        QCOMPARE(mdict.value(u"baseUrl"_s).toString(), u"mdict-resource://b1/"_s);
        QCOMPARE(mdict.value(u"bundleId"_s).toString(), u"b1"_s);
        QVERIFY(!mdict.contains(u"missing"_s));
        QCOMPARE(c.value(u"baseForm"_s).toMap().value(u"word"_s).toString(), u"ran"_s);
        // The missing member holds the finished message for the panel, not a flag, and it is there
        // only when the state reports missing resources. The first card above shows the case
        // without it.
        c = card(&e, [](ScreenLookupViewState &s) {
            s.mdictHtml = u"<html>p</html>"_s;
            s.resourceMissing = true;
        });
        QCOMPARE(c.value(u"mdict"_s).toMap().value(u"missing"_s).toString(),
            u"Some resources are missing or unsupported. Add the matching MDD in dictionary settings."_s);
    }

    void glimraContent()
    {
        DictEntry e = entryOf(DictSource::EcdictOnline);
        // The space in the id tests the escaping: it must become %20 in the picture's address, so
        // "g 1" gives the file name g%201.webp.
        e.glimraId = u"g 1"_s;
        e.media = 1;
        e.baseForm = u"hell"_s;
        QVariantMap c = card(&e);
        QVERIFY(!c.contains(u"thumb"_s)); // no sense, no picture
        QCOMPARE(c.value(u"noDefinition"_s).toString(), u"No definition available"_s);
        QCOMPARE(c.value(u"attribution"_s).toString(), u"AI Lexicon: Glimra (CC BY 4.0)"_s);
        QVERIFY(!c.contains(u"baseForm"_s)); // ECDICT keeps it among the word forms
        // The two empty optionals must leave no key behind in the sense's map. Adding this one
        // sense also brings in the picture and removes the text for a missing definition, with the
        // media value unchanged.
        e.senses = { { u"n."_s, u"问候"_s, u"greeting"_s, std::nullopt, std::nullopt } };
        c = card(&e);
        QCOMPARE(c.value(u"thumb"_s).toString(),
            u"https://files.example/storage/apps/merlowave/glimra/v1/thumb/g%201.webp"_s);
        const QVariantMap sense = c.value(u"senses"_s).toList().value(0).toMap();
        QCOMPARE(keys(sense), QStringList({ u"definition"_s, u"definitionEn"_s, u"pos"_s }));
        QVERIFY(!c.contains(u"noDefinition"_s));
        e.media = 2; // a clip, no picture
        QVERIFY(!card(&e).contains(u"thumb"_s));
    }

    void sectionsInOrder()
    {
        DictEntry e = entryOf(DictSource::EcdictOnline, u"ran"_s);
        e.baseForm = u"run"_s;
        e.examples
            = { { u"I ran."_s, u"我跑了。"_s, u"ex"_s }, { u"He ran."_s, std::nullopt, std::nullopt } };
        e.tip = u"tip"_s;
        e.etymology = u"old"_s;
        // The first label is a key of the translation table and is shown as "past". The second
        // isn't in the table, so the lookup returns it unchanged.
        e.inflections = { { u"dict.exchange.p"_s, u"ran"_s }, { u"Caption"_s, u"runs"_s } };
        e.synonyms = { u"sprint"_s, u" "_s };
        e.phrases = { { u"run out"_s, u"用完"_s }, { u"run up"_s, std::nullopt } };
        const QVariantList sections = card(&e).value(u"sections"_s).toList();
        QStringList titles;
        for (const QVariant &s : sections)
            titles << s.toMap().value(u"title"_s).toString();
        // QCOMPARE leaves the function when it fails, so the fixed indexes below are reached only
        // when all six sections are there in this order.
        QCOMPARE(titles,
            QStringList({ u"Examples"_s, u"Usage tip"_s, u"Etymology"_s, u"Word forms"_s, u"Synonyms"_s,
                u"Phrases"_s }));
        const QVariantMap examples = sections[0].toMap();
        QCOMPARE(examples.value(u"speakLabel"_s).toString(), u"Read example aloud"_s);
        QCOMPARE(examples.value(u"examples"_s).toList().size(), 2);
        QVERIFY(!examples.value(u"examples"_s).toList()[1].toMap().contains(u"translation"_s));
        const QVariantList chips = sections[3].toMap().value(u"chips"_s).toList();
        // The base form comes first, ahead of the two inflections, and is the emphasized one: run,
        // ran, runs.
        QCOMPARE(chips.size(), 3);
        QCOMPARE(chips[0].toMap(),
            QVariantMap(
                { { u"text"_s, u"run"_s }, { u"prefix"_s, u"Base form"_s }, { u"emphasized"_s, true } }));
        QCOMPARE(chips[1].toMap().value(u"prefix"_s).toString(), u"past"_s);
        QCOMPARE(chips[2].toMap().value(u"prefix"_s).toString(), u"Caption"_s); // no key: as it is
        // The blank synonym is dropped. The whole map is compared, which also shows that a synonym
        // has no prefix member, unlike the word forms.
        QCOMPARE(sections[4].toMap().value(u"chips"_s).toList(),
            QVariantList({ QVariantMap({ { u"text"_s, u"sprint"_s }, { u"emphasized"_s, false } }) }));
        QCOMPARE(sections[5].toMap().value(u"phrases"_s).toList(),
            QVariantList({ QVariantMap({ { u"phrase"_s, u"run out"_s }, { u"meaning"_s, u"用完"_s } }),
                QVariantMap({ { u"phrase"_s, u"run up"_s } }) }));
    }

    void links()
    {
        // A space in the word becomes a plus sign, as in form encoding, not the %20 used for the
        // picture's address.
        const QVariantList l = ScreenLookupViewModel::links(u"ice cream"_s, true);
        QCOMPARE(l.size(), 2);
        QCOMPARE(l[0].toMap().value(u"id"_s).toString(), u"iciba"_s);
        QCOMPARE(l[0].toMap().value(u"title"_s).toString(), u"金山词霸"_s);
        QCOMPARE(l[0].toMap().value(u"url"_s).toString(), u"https://www.iciba.com/word?w=ice+cream"_s);
        QCOMPARE(l[1].toMap().value(u"id"_s).toString(), u"youdao"_s);
        QCOMPARE(l[1].toMap().value(u"title"_s).toString(), u"有道"_s);
        QCOMPARE(l[1].toMap().value(u"url"_s).toString(),
            u"https://dict.youdao.com/result?word=ice+cream&lang=en"_s);
        // Characters that would end or split a query value must be escaped, or the word would be
        // cut at the & or the #. Letters outside ASCII are escaped by UTF-8 byte, so é gives two
        // groups.
        QCOMPARE(ScreenLookupViewModel::queryComponent(u"a&b=c/d#é"_s), u"a%26b%3Dc%2Fd%23%C3%A9"_s);
        QVERIFY(ScreenLookupViewModel::links(u"ice cream"_s, false).isEmpty()); // minor mode
        QVERIFY(ScreenLookupViewModel::links(QString(), true).isEmpty());
        // Without an entry the word is still "hello", so the list is empty because of the flag and
        // not for want of a word.
        const QVariantMap minor = card(nullptr, [](ScreenLookupViewState &s) {
            s.loading = true;
            s.linksAllowed = false;
        });
        QCOMPARE(minor.value(u"links"_s).toList(), QVariantList());
    }

    // The host's panel reads the card this builds, member for member.
    void theHostReadsTheCard()
    {
        DictEntry e = entryOf(DictSource::EcdictOnline, u"ran"_s);
        e.glimraId = u"g1"_s;
        e.media = 1;
        e.cefr = u"A2"_s;
        // Both accents have the same text and must still give two parts, since each carries its
        // own speak button. The state's accent isn't set here, and the American part is expected
        // first.
        e.phonetics = { { u"verb"_s, u"ræn"_s, u"ræn"_s } };
        e.senses = { { u"v."_s, u"跑"_s, u"ran"_s, u"I ran."_s, std::nullopt } };
        e.examples = { { u"I ran home."_s, u"我跑回家。"_s, std::nullopt } };
        e.baseForm = u"run"_s;
        e.inflections = { { u"dict.exchange.p"_s, u"ran"_s } };
        e.phrases = { { u"ran out"_s, std::nullopt } };
        const QVariantMap c = card(&e, [](ScreenLookupViewState &s) { s.canGoBack = true; });
        const ScreenLookupState host = ScreenLookupState::fromMap(c);
        QCOMPARE(host.status, u"entry"_s);
        QCOMPARE(host.word, u"ran"_s);
        QVERIFY(host.canGoBack);
        QCOMPARE(host.phonetics.size(), 1);
        QCOMPARE(host.phonetics[0].size(), 2);
        QCOMPARE(host.phonetics[0][0].speakAccent, std::optional(u"american"_s));
        QCOMPARE(host.phonetics[0][0].groupLabel, std::optional(u"verb"_s));
        QCOMPARE(host.tags, QStringList { u"A2"_s });
        QVERIFY(host.speak);
        QCOMPARE(host.senses.size(), 1);
        QCOMPARE(host.senses[0].example, std::optional(u"I ran."_s));
        QCOMPARE(host.thumb,
            std::optional(QUrl(u"https://files.example/storage/apps/merlowave/glimra/v1/thumb/g1.webp"_s)));
        // Only examples, word forms and phrases have content in this entry. Sections without any
        // are left out instead of being sent empty, so the indexes below differ from those in
        // sectionsInOrder().
        QCOMPARE(host.sections.size(), 3);
        QCOMPARE(host.sections[0].examples.size(), 1);
        QCOMPARE(host.sections[0].speakLabel, std::optional(u"Read example aloud"_s));
        QCOMPARE(host.sections[1].chips.value(0).prefix, std::optional(u"Base form"_s));
        QCOMPARE(host.sections[2].phrases.size(), 1);
        QCOMPARE(host.attribution, std::optional(u"AI Lexicon: Glimra (CC BY 4.0)"_s));
        QCOMPARE(host.links.size(), 2);

        const DictEntry m = mdictEntry(false);
        const ScreenLookupState page = ScreenLookupState::fromMap(
            card(&m, [](ScreenLookupViewState &s) { s.mdictHtml = u"<html>p</html>"_s; }));
        QVERIFY(page.mdict);
        QCOMPARE(page.mdict->baseUrl, u"mdict-resource://b1/"_s);
        // A base form lost on the way gives an empty string and a readable failed comparison,
        // where reading it directly would be undefined.
        QCOMPARE(page.baseForm ? page.baseForm->word : QString(), u"ran"_s);
        const ScreenLookupState failed = ScreenLookupState::fromMap(
            card(nullptr, [](ScreenLookupViewState &s) { s.errorKind = DictErrorKind::LocalMiss; }));
        QCOMPARE(failed.status, u"error"_s);
        // The card nests these texts in an error map, while the host keeps them as separate
        // fields, so this also covers the unpacking.
        QCOMPARE(failed.errorAction, u"llm"_s);
        QCOMPARE(failed.errorActionLabel, u"Look up with LLM"_s);
    }

    void wordAndBackFlag()
    {
        DictEntry e = entryOf(DictSource::Llm, u"Run"_s);
        // The word asked for differs from the entry's headword on purpose. A finished card shows
        // the headword, while a loading one shows the word asked for, although the same entry is
        // still set.
        const QVariantMap shown = card(&e, [](ScreenLookupViewState &s) {
            s.word = u"running"_s;
            s.canGoBack = true;
        });
        QCOMPARE(shown.value(u"word"_s), QVariant(u"Run"_s)); // the entry's headword
        QCOMPARE(shown.value(u"canGoBack"_s), QVariant(true));
        const QVariantMap loading = card(&e, [](ScreenLookupViewState &s) {
            s.word = u"running"_s;
            s.loading = true;
        });
        QCOMPARE(loading.value(u"word"_s), QVariant(u"running"_s));
        // The type is checked because a missing member would also read as false. The flag has to
        // be present as a real bool even when there is nothing to go back to.
        QCOMPARE(loading.value(u"canGoBack"_s).typeId(), QMetaType::Bool);
    }
};

// This main function creates a QCoreApplication, so the tests run without a display. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestScreenLookupViewModel)
#include "tst_screen_lookup_view_model.moc"
