/*
 * Checks the dictionary card at three levels, without loading its QML page. The content functions
 * turn a DictEntry into phonetic lines, labels and sections, and are compared as plain values.
 * DictionaryCardModel is then driven through the controller of a DictionaryCardRig: a test sets
 * the answer in rig.query, starts a lookup with rig.begin() or card.lookupWord(), and waits until
 * the model shows it. The last tests run DictionaryPresenter and DictionaryCardActions with fake
 * hooks, to see that sounds and the lookup session are released again. Answers must be set before
 * the lookup that should receive them.
 */
#include "features/dictionary/dictionary_card_content.h"
#include "features/dictionary/dictionary_card_model.h"
#include "features/dictionary/dictionary_card_surface.h"
#include "features/dictionary/dictionary_presenter.h"
#include "services/dict/mdict/mdict_store.h"
#include "support/dictionary_card_rig.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace DictionaryCardContent;
using TestSupport::DictionaryCardRig;

namespace {
// Takes the label last so that most callers can leave it out, although DictPhonetic itself starts
// with the label.
DictPhonetic phonetic(std::optional<QString> uk, std::optional<QString> us, std::optional<QString> label = {})
{
    // All three arguments have the same type, so the compiler would not notice if this order
    // stopped matching the order of the fields.
    return { label, uk, us };
}

// "label UK /a/ US /b/ [speakers] | B1", one such text per line.
QStringList describe(const QList<PhoneticLine> &lines)
{
    // Empty label and level add no word, so join() leaves no double blanks and the expected
    // strings can be compared exactly.
    QStringList out;
    for (const PhoneticLine &l : lines) {
        QStringList words;
        if (!l.label.isEmpty())
            words << l.label;
        // Only dict.phonetic.uk is told apart; a part with another key is printed as US. Parts
        // keep their order, which is how the tests see the accent preference.
        for (const PhoneticPart &p : l.parts)
            words << (p.labelKey == u"dict.phonetic.uk" ? u"UK"_s : u"US"_s) << p.text;
        // The speaker flag belongs to the line, not to a part, so it is printed once after the
        // last part.
        if (l.speakers)
            words << u"[speakers]"_s;
        if (!l.cefr.isEmpty())
            words << u"|"_s << l.cefr;
        out << words.join(u' ');
    }
    return out;
}

// Keeps order and duplicates, so one comparison covers which sections exist, how many there are
// and how they are sorted.
QStringList sectionKeys(const QList<Section> &list)
{
    QStringList keys;
    for (const Section &s : list)
        keys << s.labelKey;
    return keys;
}

// The default word matches the rig.begin(u"run"_s) of the model tests. Fields that are not set
// here keep their defaults, so a test fills in just the data whose effect it wants to see.
DictEntry entryOf(DictSource source, const QString &word = u"run"_s)
{
    DictEntry e;
    e.word = word;
    e.source = source;
    return e;
}
} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row. The tests
// that need a controller build their own rig, so no lookup, saved word or fake failure carries
// over between them.
class TestDictionaryCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slashes_data();
    void slashes();
    void phonetics_data();
    void phonetics();
    void plainLine_data();
    void plainLine();
    void sectionsInOrder();
    void wordForms_data();
    void wordForms();
    void outsideDictionaryAddresses();
    void bodyFollowsTheLookup();
    void addButtonFollowsTheSavedWords();
    void headerActions();
    void glimraPictureAndAttribution();
    void speakerButtons();
    void sessionEndsOnEveryWayOut_data();
    void sessionEndsOnEveryWayOut();
    void mdictLinks();
};

// The rule behind the rows: outer blanks and slashes are stripped, however many there are, and one
// pair of slashes is put back. Thus " /  rʌn  / " loses its outer blanks, its slashes and the
// blanks inside them, and comes out as "/rʌn/".
void TestDictionaryCard::slashes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bare") << u"wɜːd"_s << u"/wɜːd/"_s;
    QTest::newRow("slashes and a trailing blank") << u"/ˈwɜːd/ "_s << u"/ˈwɜːd/"_s;
    QTest::newRow("blanks inside the slashes") << u" /  rʌn  / "_s << u"/rʌn/"_s;
    QTest::newRow("doubled slashes") << u"//ə//"_s << u"/ə/"_s;
    // Stripping works from the ends inwards, so a blank between two words survives.
    QTest::newRow("inner blank kept") << u"/ɡəʊ ɒn/"_s << u"/ɡəʊ ɒn/"_s;
}

void TestDictionaryCard::slashes()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(slashPhonetic(text), shown);
}

void TestDictionaryCard::phonetics_data()
{
    QTest::addColumn<QList<DictPhonetic>>("phonetics");
    QTest::addColumn<bool>("british");
    QTest::addColumn<bool>("glimra");
    QTest::addColumn<QStringList>("lines");
    // The American text carries an extra mark in both phonetics, so a swapped pair of accents
    // would show up in the expected strings.
    const QList<DictPhonetic> two { phonetic(u"rʌn"_s, u"rʌn̩"_s), phonetic(u"ræn"_s, u"ræn̩"_s, u"past"_s) };
    // The preferred accent comes first in both lines, but the speakers stay on the first line; the
    // "past" line has none.
    QTest::newRow("american first") << two << false << false
                                    << QStringList { u"US /rʌn̩/ UK /rʌn/ [speakers]"_s,
                                           u"past US /ræn̩/ UK /ræn/"_s };
    QTest::newRow("british first") << two << true << false
                                   << QStringList { u"UK /rʌn/ US /rʌn̩/ [speakers]"_s,
                                          u"past UK /ræn/ US /ræn̩/"_s };
    // Same input and accent as the first row apart from the Glimra id, which makes the level
    // appear, and on the first line alone.
    QTest::newRow("glimra level on the first line")
        << two << false << true
        << QStringList { u"US /rʌn̩/ UK /rʌn/ [speakers] | B1"_s, u"past US /ræn̩/ UK /ræn/"_s };
    // The blank phonetic produces no line. The one that is left gets neither speakers nor level,
    // although it is now the first line shown: both belong to the first phonetic of the entry, not
    // to the first visible line.
    QTest::newRow("blank first phonetic: no line speaks")
        << QList<DictPhonetic> { phonetic(u" "_s, std::nullopt), phonetic(std::nullopt, u"ræn"_s) } << false
        << true << QStringList { u"US /ræn/"_s };
    // British is preferred but there is no British text, so the American part stands alone and the
    // line still has its speakers.
    QTest::newRow("one part") << QList<DictPhonetic> { phonetic(std::nullopt, u"/rʌn/ "_s) } << true << false
                              << QStringList { u"US /rʌn/ [speakers]"_s };
}

void TestDictionaryCard::phonetics()
{
    QFETCH(QList<DictPhonetic>, phonetics);
    QFETCH(bool, british);
    QFETCH(bool, glimra);
    QFETCH(QStringList, lines);
    DictEntry e = entryOf(DictSource::Llm);
    e.phonetics = phonetics;
    // The level is set in each row, also where the expected line lacks it; this shows that the
    // Glimra id decides whether it is displayed.
    e.cefr = u"B1"_s;
    if (glimra)
        e.glimraId = u"g-run"_s;
    QCOMPARE(
        describe(phoneticLines(e, british ? PronunciationAccent::British : PronunciationAccent::American)),
        lines);
}

void TestDictionaryCard::plainLine_data()
{
    QTest::addColumn<std::optional<qint64>>("collins");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<bool>("oxford");
    QTest::addColumn<QStringList>("labels");
    // One star per Collins level, so 3 gives a single label of three stars, not three labels.
    QTest::newRow("three stars") << std::optional<qint64>(3) << QStringList() << false
                                 << QStringList { u"★★★"_s };
    // A level of zero and a missing level must look the same: no label at all, rather than an
    // empty one.
    QTest::newRow("zero stars") << std::optional<qint64>(0) << QStringList() << false << QStringList();
    QTest::newRow("no level") << std::optional<qint64>() << QStringList() << false << QStringList();
    // Fixes the order as well: the entry's own tags, then the stars, then Oxford. Tags become
    // translation keys by putting "dict.tag." in front, so cet4 turns into dict.tag.cet4.
    QTest::newRow("tags, stars, Oxford")
        << std::optional<qint64>(1) << QStringList { u"cet4"_s, u"gre"_s } << true
        << QStringList { u"dict.tag.cet4"_s, u"dict.tag.gre"_s, u"★"_s, u"dict.tag.oxford"_s };
}

void TestDictionaryCard::plainLine()
{
    QFETCH(std::optional<qint64>, collins);
    QFETCH(QStringList, tags);
    QFETCH(bool, oxford);
    QFETCH(QStringList, labels);
    DictEntry e = entryOf(DictSource::EcdictOffline);
    // Both accents come to "/rʌn/" once blanks and slashes are normalised, so the expected text
    // does not depend on which of them is picked.
    e.phonetics = { phonetic(u"rʌn"_s, u"/rʌn/ "_s) };
    e.collins = collins;
    e.tags = tags;
    e.oxford = oxford;
    const PlainPhonetic line = plainPhonetic(e);
    QCOMPARE(line.text, u"/rʌn/"_s);
    QCOMPARE(line.labels, labels);
}

void TestDictionaryCard::sectionsInOrder()
{
    // The fields are filled in another order than the sections are expected in, as the order is
    // decided by sections() alone. Seven of the eight filled fields give a section.
    DictEntry e = entryOf(DictSource::Llm);
    e.phrases = { { u"run out"_s, u"use up"_s }, { u"run into"_s, std::nullopt } };
    e.antonyms = { u"walk"_s };
    // The blank synonym has to vanish from the chips while the section itself stays, because
    // "sprint" is left.
    e.synonyms = { u"sprint"_s, u" "_s };
    e.wordFamily = { u"runner"_s };
    e.etymology = u"Old English"_s;
    e.note = u"irregular"_s;
    e.tip = u"  "_s; // blank: no section
    e.examples = { { u"I run."_s, std::nullopt, u"ex"_s } };
    const QList<Section> list = sections(e);
    QCOMPARE(sectionKeys(list),
        QStringList({ u"dict.examples"_s, u"dict.note"_s, u"dict.etymology"_s, u"dict.wordFamily"_s,
            u"dict.synonyms"_s, u"dict.antonyms"_s, u"dict.phrases"_s }));
    // Index 4 is the synonyms section in the order checked above.
    QCOMPARE(list[4].chips, QList<Chip>({ { u"sprint"_s, {}, false } }));
    QCOMPARE(list.last().chips.size(), 2);
    QVERIFY(list.last().chips.first().highlighted);
    // Meanings run parallel to the chips. "run into" has no meaning and still takes an empty
    // string, otherwise later meanings would slide to the wrong phrase.
    QCOMPARE(list.last().meanings, QStringList({ u"use up"_s, QString() }));
}

void TestDictionaryCard::wordForms_data()
{
    QTest::addColumn<DictSource>("source");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("baseForm");
    QTest::addColumn<QStringList>("chips"); // "word/label/+" (+ = highlighted)
    // The base form leads and is highlighted because the entry's word, "ran", differs from it.
    QTest::newRow("ecdict base form first")
        << DictSource::EcdictOffline << u"ran"_s << u"run"_s
        << QStringList { u"run/dict.baseForm/+"_s, u"running/dict.exchange.i/"_s };
    QTest::newRow("llm: no base-form chip")
        << DictSource::Llm << u"ran"_s << u"run"_s << QStringList { u"running/dict.exchange.i/"_s };
    // "Run" and "run" count as the same word, so a base-form chip would tell the reader nothing
    // new and is left out.
    QTest::newRow("ecdict base form equal in other case")
        << DictSource::EcdictOnline << u"Run"_s << u"run"_s << QStringList { u"running/dict.exchange.i/"_s };
}

void TestDictionaryCard::wordForms()
{
    QFETCH(DictSource, source);
    QFETCH(QString, word);
    QFETCH(QString, baseForm);
    QFETCH(QStringList, chips);
    DictEntry e = entryOf(source, word);
    e.baseForm = baseForm;
    e.inflections = { { u"dict.exchange.i"_s, u"running"_s } };
    const QList<Section> list = sections(e);
    // Nothing but inflections and a base form is filled in, so both must end up in one shared
    // section.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].labelKey, u"dict.inflections"_s);
    QStringList got;
    for (const Chip &c : list[0].chips)
        got << c.word + u'/' + c.labelKey + u'/' + (c.highlighted ? u"+"_s : QString());
    QCOMPARE(got, chips);

    // Without inflections only an ECDICT base form makes the section.
    e.inflections.clear();
    // For "ran" from ECDICT the base form keeps the section alive and one is expected; for the LLM
    // entry with the same words the expected count is 0.
    QCOMPARE(sections(e).size(), DictSources::isEcdict(source) && e.hasBaseForm() ? 1 : 0);
}

void TestDictionaryCard::outsideDictionaryAddresses()
{
    // Holds the characters that would break a query if left as they are: "&" would start another
    // parameter, "#" would cut the rest off as a fragment, and "é" needs its two UTF-8 bytes,
    // %C3%A9.
    const QString word = u"ice cream/&#é"_s;
    // FullyEncoded matters here, since the default form of toString() decodes some escapes, such
    // as %20, for display.
    QCOMPARE(youdaoUrl(word).toString(QUrl::FullyEncoded),
        u"https://dict.youdao.com/result?word=ice%20cream%2F%26%23%C3%A9&lang=en"_s);
    QCOMPARE(icibaUrl(word).toString(QUrl::FullyEncoded),
        u"https://www.iciba.com/word?w=ice%20cream%2F%26%23%C3%A9"_s);
}

void TestDictionaryCard::bodyFollowsTheLookup()
{
    DictionaryCardRig rig;
    // The last two flags switch the add button and the explain button; headerActions() covers
    // both.
    DictionaryCardModel card(rig.controller.get(), { rig.settings.get(), {}, {}, {}, nullptr, true, false });
    // Set before begin(), because the lookup started there takes its outcome from the query.
    rig.query.error = DictErrorKind::RateLimited;
    rig.begin(u"run"_s);
    QTRY_COMPARE(card.bodyState(), u"error"_s);
    QCOMPARE(card.errorKind(), u"rateLimited"_s);

    // While the retry runs, the old failure is not shown.
    rig.query.hold = true;
    rig.query.error.reset();
    rig.query.entry = entryOf(DictSource::Llm);
    card.retry();
    // Compared without waiting: retry() itself has to switch the state before it returns. The held
    // query keeps the answer back, so "loading" cannot be gone already.
    QCOMPARE(card.bodyState(), u"loading"_s);
    QCOMPARE(card.errorKind(), QString());
    rig.query.release();
    QTRY_COMPARE(card.bodyState(), u"entry"_s);
    QCOMPARE(card.titleWord(), u"run"_s);

    // An entry without senses still has its sections; a chip of the same word does nothing.
    QVERIFY(card.senses().isEmpty());
    rig.query.hold = false;
    // The title, and with it the second lookup, is recognised by the new word; the body state is
    // "entry" before and after and would prove nothing.
    DictEntry e = entryOf(DictSource::Llm, u"walk"_s);
    e.synonyms = { u"stroll"_s };
    rig.query.entry = e;
    card.lookupWord(u"walk"_s);
    QTRY_COMPARE(card.titleWord(), u"walk"_s);
    QCOMPARE(card.sections().size(), 1);
    QVERIFY(card.canGoBack());
    // Counting the queries shows that nothing was asked. " WALK " equals the title word once
    // blanks and case are ignored.
    const qsizetype asked = rig.query.asked.size();
    card.lookupWord(u" WALK "_s);
    QCOMPARE(rig.query.asked.size(), asked);

    // MDict pages get their key (folder ":" word) and no phonetics.
    auto page = std::make_shared<MdictEntry>();
    // The bundle id and the folder differ on purpose: the key must be built from the folder,
    // giving "oxford:tree", while the id is reported separately as "b1".
    page->bundle.id = u"b1"_s;
    page->bundle.directory = u"oxford"_s;
    page->html = u"<p>x</p>"_s;
    DictEntry m = entryOf(DictSource::Mdict, u"tree"_s);
    m.mdict = page;
    rig.query.entry = m;
    card.lookupWord(u"tree"_s);
    QTRY_COMPARE(card.bodyState(), u"mdict"_s);
    QCOMPARE(card.mdictKey(), u"oxford:tree"_s);
    QCOMPARE(card.mdictBundleId(), u"b1"_s);
    QVERIFY(!card.showPhonetics());
    QVERIFY(card.headerSpeaker()); // the page has no sound of its own
}

void TestDictionaryCard::addButtonFollowsTheSavedWords()
{
    DictionaryCardRig rig;
    // Saved with a capital and looked up in lower case, so the match has to ignore case.
    rig.vocab.saved = { u"Run"_s };
    rig.query.entry = entryOf(DictSource::Llm);
    DictionaryCardModel card(rig.controller.get(), { rig.settings.get(), {}, {}, {}, nullptr, true, false });
    QSignalSpy outcomes(&card, &DictionaryCardModel::addFinished);
    rig.begin(u"run"_s);
    // The saved words arrive separately from the entry, so both are awaited before the button is
    // judged.
    QTRY_VERIFY(rig.controller->savedWordsReady());
    QTRY_COMPARE(card.bodyState(), u"entry"_s);
    QVERIFY(card.addVocabSaved());
    QVERIFY(!card.addVocabEnabled());

    rig.query.entry = entryOf(DictSource::Llm, u"walk"_s);
    card.lookupWord(u"walk"_s);
    QTRY_COMPARE(card.titleWord(), u"walk"_s);
    QVERIFY(card.addVocabEnabled());
    // The add fails in the fake vocabulary, not in the model, so the whole path through the
    // controller up to the outcome signal is covered.
    rig.vocab.addFails = true;
    card.addWord();
    QTRY_COMPARE(outcomes.size(), 1);
    // takeFirst() also empties the spy, so the wait for size 1 further down sees just the outcome
    // of the second attempt.
    QCOMPARE(outcomes.takeFirst().first().toString(), u"failed"_s);
    QVERIFY(card.addVocabEnabled()); // enabled again after the failure
    rig.vocab.addFails = false;
    card.addWord();
    QTRY_COMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.takeFirst().first().toString(), u"added"_s);
    QVERIFY(card.addVocabSaved());

    // A user change clears the set: disabled until the next lookup loaded it again.
    rig.controller->onSessionChanged();
    QVERIFY(!card.addVocabSaved());
    QVERIFY(!card.addVocabEnabled());
    // The running lookup is ended first, so that begin() opens a new session and the saved words
    // are loaded again.
    rig.controller->endLookup();
    rig.begin(u"walk"_s);
    // The button comes back enabled for "walk", so the freshly loaded set does not hold the word
    // added above.
    QTRY_VERIFY(card.addVocabEnabled());
}

void TestDictionaryCard::headerActions()
{
    DictionaryCardRig rig;
    // Captured by reference and asked again on each query of the model: setting it later hides the
    // outside dictionaries without a new lookup or a new model.
    bool minor = false;
    DictionaryCardModel::Options options { rig.settings.get(), {}, {}, [&minor] { return minor; }, nullptr,
        false, false };
    DictionaryCardModel card(rig.controller.get(), options);
    QVERIFY(!card.showAddVocab());
    QVERIFY(!card.showExplain());
    QVERIFY(card.showExternal());
    QVERIFY(!card.externalEnabled()); // no title word yet
    rig.query.entry = entryOf(DictSource::Llm);
    rig.begin(u"run"_s);
    // Not awaited: the title word is known as soon as the lookup begins, so the outside
    // dictionaries can be opened before an entry has arrived.
    QVERIFY(card.externalEnabled());
    minor = true;
    QVERIFY(!card.showExternal());
    // A second model on the same controller differs in its options alone, so the two buttons
    // depend on these and not on the lookup.
    DictionaryCardModel explaining(
        rig.controller.get(), { rig.settings.get(), {}, {}, {}, nullptr, true, true });
    QVERIFY(explaining.showAddVocab());
    QVERIFY(explaining.showExplain());
}

void TestDictionaryCard::glimraPictureAndAttribution()
{
    DictionaryCardRig rig;
    DictionaryCardModel card(
        rig.controller.get(), { rig.settings.get(), {}, u"https://media.test"_s, {}, nullptr, true, false });
    DictEntry e = entryOf(DictSource::EcdictOnline);
    e.glimraId = u"g-run"_s;
    e.media = 6; // sounds only
    rig.query.entry = e;
    rig.begin(u"run"_s);
    QTRY_COMPARE(card.bodyState(), u"entry"_s);
    QVERIFY(card.thumbUrl().isEmpty());
    QVERIFY(card.attribution());
    QVERIFY(!card.plainPhonetic()); // a Glimra entry has per-accent lines

    // The word changes along with the media value because looking up the word already shown does
    // nothing, and the new value would never reach the card.
    e.word = u"walk"_s;
    // 7 is 6 with the lowest bit added, and with that bit set the model offers a picture. Its
    // address starts with the media base given in the options.
    e.media = 7;
    rig.query.entry = e;
    card.lookupWord(u"walk"_s);
    QTRY_COMPARE(card.titleWord(), u"walk"_s);
    QVERIFY(card.thumbUrl().startsWith(u"https://media.test/"_s));
}

void TestDictionaryCard::speakerButtons()
{
    DictionaryCardRig rig;
    DictionaryCardModel card(rig.controller.get(), { rig.settings.get(), {}, {}, {}, nullptr, true, false });
    DictEntry e = entryOf(DictSource::Llm);
    // Both accents have the same text, so what is recorded can differ only through the accent that
    // speak() was given.
    e.phonetics = { phonetic(u"rʌn"_s, u"rʌn"_s) };
    e.examples = { { u"I run."_s, std::nullopt, u"ex"_s } };
    rig.query.entry = e;
    rig.begin(u"run"_s);
    QTRY_COMPARE(card.bodyState(), u"entry"_s);
    card.speak(u"british"_s);
    card.speak(QString());
    card.speakExample(0);
    // The entry has one example, so 0 is the sole valid index; index 3 must be ignored without a
    // sound.
    card.speakExample(3); // no such example
    // Each record is "word:accent". An empty accent is passed on as it is and leaves nothing
    // behind the colon.
    QTRY_COMPARE(rig.pronouncer.spoken, QStringList({ u"run:british"_s, u"run:"_s }));
    QTRY_COMPARE(rig.pronouncer.examples, 1);
}

// Every way out of the card ends the session: the podcast plays again and no word stays
// looked up (an outside page resumes it only once it closed).
void TestDictionaryCard::sessionEndsOnEveryWayOut_data()
{
    // The value picks the branch inside showCard. For "dismissed" and "youdao" it is passed on as
    // well, as the card's result or as the name of the dictionary.
    QTest::addColumn<QString>("way");
    QTest::newRow("tap outside") << u"barrier"_s;
    QTest::newRow("drag") << u"dismissed"_s;
    QTest::newRow("outside dictionary") << u"youdao"_s;
    QTest::newRow("explanation") << u"explain"_s;
    QTest::newRow("settings over the card, then outside") << u"settings"_s;
    QTest::newRow("settings in the pane, other tab") << u"pane"_s;
    QTest::newRow("settings in the pane, same tab: shown again, then tap outside") << u"paneBack"_s;
    QTest::newRow("the card fails to show") << u"fails"_s;
    QTest::newRow("the asking page goes away") << u"unmounted"_s;
}

// Each row lets the fake card leave in one way and then checks the same end state: lookup closed,
// playback resumed exactly once, and the right number of showings.
void TestDictionaryCard::sessionEndsOnEveryWayOut()
{
    QFETCH(QString, way);
    DictionaryCardRig rig;
    rig.query.entry = entryOf(DictSource::Llm);
    // Stands for the outside page: the hook stays suspended on this future until finish() is
    // called, so the test decides when the page closes.
    auto webPage = std::make_shared<QPromise<void>>();
    webPage->start();
    int settingsPushed = 0;
    int tab = 1;
    int shown = 0;
    // Owned by a pointer so that the "unmounted" row can destroy the asking page while its card is
    // still up.
    auto context = std::make_unique<QObject>();
    DictionaryCardActions::Hooks hooks;
    hooks.openWebPage = [webPage](QString, QUrl) -> QCoro::Task<> { co_await webPage->future(); };
    // Matches both "pane" and "paneBack". In those rows settings open through
    // surface.openDictionarySettings, so settingsPushed stays 0.
    hooks.settingsInPane = [way] { return way.startsWith(u"pane"); };
    hooks.pushSettings = [&settingsPushed]() -> QCoro::Task<> {
        ++settingsPushed;
        co_return;
    };
    DictionaryController *controller = rig.controller.get();
    DictionaryPresenter::Surface surface;
    surface.windowSize = [] { return QSizeF(800, 900); };
    // Reads the tab by reference, so the change made while settings are open is seen afterwards. A
    // different tab means the card is not shown again; the same tab brings it back.
    surface.currentTabNavId = [&tab] { return std::optional<int>(tab); };
    surface.openDictionarySettings = [&tab, way]() -> QCoro::Task<> {
        if (way == u"pane")
            tab = 2; // the learner went elsewhere
        co_return;
    };
    // The result tells the presenter how the card ended: an empty string is a tap outside, other
    // strings name the reason.
    surface.showCard = [&](DictionaryCardShowing showing) -> QCoro::Task<QString> {
        // Counted before the throw, so a failed attempt is a showing too and "fails" also expects
        // 1.
        ++shown;
        if (way == u"fails")
            throw std::runtime_error("no window");
        // Lives just as long as this showing. In the "youdao" row it is gone while the outside
        // page is still open, and playback must resume all the same once that page closes.
        DictionaryCardActions actions(controller, showing.onExplain, hooks);
        QString result = u"open"_s;
        connect(
            &actions, &DictionaryCardActions::closeRequested, [&result](const QString &r) { result = r; });
        if (way == u"barrier")
            result = QString();
        else if (way == u"dismissed")
            result = way;
        else if (way == u"youdao")
            actions.openExternal(way, controller->currentWordText());
        else if (way == u"explain")
            actions.explain();
        else if (way == u"settings") {
            // Settings lie over the card here and do not close it. The loop gives the event loop
            // time until they were really pushed; then the tap outside ends the card.
            actions.openSettings();
            while (settingsPushed == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            result = QString(); // then a tap outside
        } else if (way == u"pane" || (way == u"paneBack" && shown == 1)) {
            // In the pane the card has to give way, so this waits until closeRequested replaces
            // "open" with a reason. For "paneBack" this is the first showing only; the second one
            // takes the branch below and ends with a tap outside.
            actions.openSettings();
            while (result == u"open")
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        } else if (way == u"paneBack") {
            result = QString();
        } else if (way == u"unmounted") {
            context.reset();
            result = u"settings"_s; // would show the card again if the page were still there
        }
        // Called once a result is known, whichever branch set it. The throwing row never gets
        // here, so there the presenter has to clean up alone.
        actions.cardClosed();
        co_return result;
    };
    DictionaryPresenter presenter(controller, surface);
    DictionaryLookupRequest request;
    request.word = u"run"_s;
    if (way == u"explain")
        request.onExplain = [] {};
    // Playback must be running at the start, otherwise resuming it at the end would prove nothing.
    QVERIFY(rig.playing);
    if (way == u"fails")
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            TestSupport::waitTask(presenter.showDictionaryLookup(context.get(), request)));
    else
        TestSupport::waitTask(presenter.showDictionaryLookup(context.get(), request));
    QVERIFY(!controller->lookupOpen());
    if (way == u"youdao") {
        QVERIFY(!rig.playing); // paused while the outside page shows
        webPage->finish();
    }
    QTRY_VERIFY(rig.playing);
    // Exactly one resume, as several steps take part in closing and a second one could restart
    // what the user had paused meanwhile.
    QCOMPARE(rig.resumes, 1);
    QCOMPARE(settingsPushed, way == u"settings" ? 1 : 0);
    QCOMPARE(shown, way == u"paneBack" ? 2 : 1);
}

// A link in an MDict page opens only as a web address with a host, outside minor mode, and one at
// a time.
void TestDictionaryCard::mdictLinks()
{
    DictionaryCardRig rig;
    bool minor = false;
    QList<QUrl> opened;
    // Keeps the opened page up until finish(), so there is a span in which a second link can be
    // tried.
    auto page = std::make_shared<QPromise<void>>();
    page->start();
    DictionaryCardActions::Hooks hooks;
    hooks.minorMode = [&minor] { return minor; };
    hooks.openMdictLink = [&opened, page](QString, QUrl url) -> QCoro::Task<> {
        opened << url;
        co_await page->future();
    };
    DictionaryCardActions actions(rig.controller.get(), {}, hooks);
    // The address is the same one that opens further down, so minor mode alone is what stops it
    // here.
    minor = true;
    actions.openMdictLink(u"word"_s, u"https://example.com/a"_s);
    minor = false;
    for (const QString &url :
        { u"ftp://example.com/"_s, u"javascript:alert(1)"_s, u"http:///x"_s, u"file:///etc"_s })
        actions.openMdictLink(u"word"_s, url);
    QVERIFY(opened.isEmpty());

    actions.openMdictLink(u"word"_s, u"https://example.com/a"_s);
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY(rig.controller->settingsOpen()); // sounds held while the page is up
    actions.openMdictLink(u"word"_s, u"https://example.com/b"_s); // the first is still open
    // A refused link gives no signal to wait for, so a page opened by mistake gets 20 ms to show
    // up in the list.
    QTest::qWait(20);
    QCOMPARE(opened.size(), 1);
    page->finish();
    // Closing the page clears both marks: the link may be followed again and the controller no
    // longer holds the sounds.
    QTRY_VERIFY(!actions.mdictLinkOpen());
    QVERIFY(!rig.controller->settingsOpen());
}

QTEST_MAIN(TestDictionaryCard)
#include "tst_dictionary_card.moc"
