// The card and appearance payloads as the host reads them: strict per key, lists taken whole
// (all but the links), colours as unsigned ARGB.
#include "screen_lookup_state.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A variant that holds nullptr, which is the value the card's map carries for an unset optional
// field. It differs from a default QVariant, which is invalid, and from an empty QString, so rows
// expecting it tell "unset" apart from "set but empty".
const QVariant null = QVariant::fromValue(nullptr);

// Builds one phonetic part. The accent is a QVariant so that a test can also pass a wrong type,
// such as the number 7.
QVariantMap part(const QString &text, const QVariant &accent = {})
{
    QVariantMap m { { u"label"_s, u"US"_s }, { u"text"_s, text } };
    // Without an accent the key is left out altogether, so the reader meets a missing key and not
    // a key with an invalid value.
    if (accent.isValid())
        m.insert(u"speakAccent"_s, accent);
    return m;
}

// Builds one link element whose title is the upper-cased id, so "youdao" gives "YOUDAO". With
// withUrl false the url key is absent, which makes the element incomplete.
QVariantMap link(const QString &id, bool withUrl = true)
{
    QVariantMap m { { u"id"_s, id }, { u"title"_s, id.toUpper() } };
    if (withUrl)
        m.insert(u"url"_s, QString(u"https://example.com/"_s + id));
    return m;
}

} // namespace

// Checks the two value types that cross from untyped QVariantMap payloads into typed state. Most
// tests build a map, pass it to fromMap() and look at the fields or at toVariantMap(). Qt Test
// runs the private slots, and a slot ending in _data supplies the rows for the slot of the same
// name, once per row. The tests share no mutable state, so each one can run alone.
class TestScreenLookupState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyMapGivesTheDefaultState()
    {
        const ScreenLookupState s = ScreenLookupState::fromMap({});
        QCOMPARE(s.word, QString());
        QCOMPARE(s.canGoBack, false);
        QCOMPARE(s.status, u"loading"_s);
        QCOMPARE(s.errorMessage, QString());
        QCOMPARE(s.errorAction, u"retry"_s);
        QCOMPARE(s.errorActionLabel, QString());
        QVERIFY(!s.baseForm && !s.noDefinition && !s.thumb && !s.attribution && !s.mdict);
        QVERIFY(s.phonetics.isEmpty() && s.tags.isEmpty() && s.senses.isEmpty() && s.sections.isEmpty()
            && s.links.isEmpty());
        QCOMPARE(s.speak, false);
        // The loading card the controller shows carries only the word.
        const ScreenLookupState loading = ScreenLookupState::loading(u"run"_s);
        QCOMPARE(loading.word, u"run"_s);
        QCOMPARE(loading.toVariantMap().size(), s.toVariantMap().size());
        // Starting from the default map and changing only word shows that loading() leaves each
        // other key at its default, including keys added to the map later.
        QVariantMap expected = s.toVariantMap();
        expected[u"word"_s] = u"run"_s;
        QCOMPARE(loading.toVariantMap(), expected);
    }

    // One key at a time: the payload's value and what the card then holds under that field.
    void readsEachKeyStrictly_data()
    {
        // Streamed row values must have exactly the column types, or Qt Test asserts. That is why
        // expected values are wrapped in QVariant, even plain strings and bools.
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("word") << QVariantMap { { u"word"_s, u"run"_s } } << u"word"_s << QVariant(u"run"_s);
        // QVariant could turn 3 into "3" by itself. Expecting an empty string pins that the reader
        // checks the stored type and does not convert.
        QTest::newRow("word number") << QVariantMap { { u"word"_s, 3 } } << u"word"_s << QVariant(QString());
        QTest::newRow("canGoBack") << QVariantMap { { u"canGoBack"_s, true } } << u"canGoBack"_s
                                   << QVariant(true);
        // toBool() would give true for 1, and for the text "true" in the next row. Both must read
        // as false because only a real bool counts.
        QTest::newRow("canGoBack 1") << QVariantMap { { u"canGoBack"_s, 1 } } << u"canGoBack"_s
                                     << QVariant(false);
        QTest::newRow("canGoBack text")
            << QVariantMap { { u"canGoBack"_s, u"true"_s } } << u"canGoBack"_s << QVariant(false);
        QTest::newRow("status number")
            << QVariantMap { { u"status"_s, 3 } } << u"status"_s << QVariant(u"loading"_s);
        // Only the type of status is checked, not its value: any string passes through, while a
        // number falls back to "loading".
        QTest::newRow("status unknown kept")
            << QVariantMap { { u"status"_s, u"pending"_s } } << u"status"_s << QVariant(u"pending"_s);
        QTest::newRow("speak text") << QVariantMap { { u"speak"_s, u"yes"_s } } << u"speak"_s
                                    << QVariant(false);

        // This error has no action key, so the row using it for errorAction shows the default
        // "retry". Input nests these values under error, but the card's map has them flat as
        // errorMessage, errorAction and so on.
        const QVariantMap error { { u"message"_s, u"Too many"_s }, { u"actionLabel"_s, u"Retry"_s } };
        QTest::newRow("error action defaults to retry")
            << QVariantMap { { u"error"_s, error } } << u"errorAction"_s << QVariant(u"retry"_s);
        QTest::newRow("error message")
            << QVariantMap { { u"error"_s, error } } << u"errorMessage"_s << QVariant(u"Too many"_s);
        QTest::newRow("error as text")
            << QVariantMap { { u"error"_s, u"boom"_s } } << u"errorMessage"_s << QVariant(QString());
        QTest::newRow("error action number")
            << QVariantMap { { u"error"_s, QVariantMap { { u"action"_s, 2 } } } } << u"errorAction"_s
            << QVariant(u"retry"_s);
        QTest::newRow("error llm") << QVariantMap {
            { u"error"_s, QVariantMap { { u"action"_s, u"llm"_s } } }
        } << u"errorAction"_s << QVariant(u"llm"_s);

        // A base form needs both label and word as strings. If either is missing or has the wrong
        // type, the whole record is unset and no half-filled one is kept.
        QTest::newRow("baseForm label only")
            << QVariantMap { { u"baseForm"_s, QVariantMap { { u"label"_s, u"Base form"_s } } } }
            << u"baseForm"_s << null;
        QTest::newRow("baseForm word number") << QVariantMap {
            { u"baseForm"_s, QVariantMap { { u"label"_s, u"Base form"_s }, { u"word"_s, 1 } } }
        } << u"baseForm"_s << null;
        const QVariantMap base { { u"label"_s, u"Base form"_s }, { u"word"_s, u"run"_s } };
        QTest::newRow("baseForm") << QVariantMap { { u"baseForm"_s, base } } << u"baseForm"_s
                                  << QVariant(base);

        // The number 4 discards the valid "CET4" as well. The expected value is a QStringList,
        // since comparing variants also depends on the type they hold.
        QTest::newRow("tags mixed") << QVariantMap { { u"tags"_s, QVariantList { u"CET4"_s, 4 } } }
                                    << u"tags"_s << QVariant(QStringList());
        QTest::newRow("tags") << QVariantMap { { u"tags"_s, QVariantList { u"TOEFL"_s, u"IELTS"_s } } }
                              << u"tags"_s << QVariant(QStringList { u"TOEFL"_s, u"IELTS"_s });
        QTest::newRow("tags not a list")
            << QVariantMap { { u"tags"_s, u"TOEFL"_s } } << u"tags"_s << QVariant(QStringList());

        QTest::newRow("noDefinition number")
            << QVariantMap { { u"noDefinition"_s, 5 } } << u"noDefinition"_s << null;
        // An empty string is a value here and stays distinct from null. The empty thumb further
        // down goes the other way and becomes null.
        QTest::newRow("noDefinition empty kept")
            << QVariantMap { { u"noDefinition"_s, QString() } } << u"noDefinition"_s << QVariant(QString());
        QTest::newRow("attribution") << QVariantMap { { u"attribution"_s, u"ECDICT"_s } } << u"attribution"_s
                                     << QVariant(u"ECDICT"_s);

        QTest::newRow("thumb") << QVariantMap { { u"thumb"_s, u"https://img.example.com/a.png"_s } }
                               << u"thumb"_s << QVariant(u"https://img.example.com/a.png"_s);
        QTest::newRow("thumb not a url")
            << QVariantMap { { u"thumb"_s, u"not a url"_s } } << u"thumb"_s << null;
        // "%zz" is not a valid percent escape. QUrl's default tolerant parsing would repair it to
        // "%25zz", so this row holds only while the reader parses more strictly than that.
        QTest::newRow("thumb bad escape")
            << QVariantMap { { u"thumb"_s, u"https://x.com/%zz"_s } } << u"thumb"_s << null;
        QTest::newRow("thumb empty") << QVariantMap { { u"thumb"_s, QString() } } << u"thumb"_s << null;

        // A single link map is not wrapped into a list of one. The expected value is an empty
        // QVariantList, not null, so the card can still iterate over it.
        QTest::newRow("links not a list")
            << QVariantMap { { u"links"_s, link(u"iciba"_s) } } << u"links"_s << QVariant(QVariantList());
    }

    void readsEachKeyStrictly()
    {
        QFETCH(QVariantMap, payload);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const QVariantMap read = ScreenLookupState::fromMap(payload).toVariantMap();
        // value() returns an invalid variant for an absent key. Checking for the key first makes a
        // misspelled or dropped field fail here, and not as a confusing value mismatch.
        QVERIFY(read.contains(field));
        QCOMPARE(read.value(field), expected);
    }

    void listsAreTakenWhole()
    {
        // One bad element anywhere empties that list, and only that one.
        const QVariantMap payload {
            { u"phonetics"_s, QVariantList { QVariantList { part(u"/rʌn/"_s) }, QVariantList { 3 } } },
            { u"senses"_s, QVariantList { QVariantMap { { u"definition"_s, u"go fast"_s } }, u"walk"_s } },
            { u"sections"_s, QVariantList { QVariantMap { { u"title"_s, u"Phrases"_s } }, 7 } },
            { u"tags"_s, QVariantList { u"TOEFL"_s } },
        };
        ScreenLookupState s = ScreenLookupState::fromMap(payload);
        // The first row is good and the 3 sits in the second, yet both rows go: a bad part voids
        // the whole phonetics list, not just its own row.
        QVERIFY(s.phonetics.isEmpty());
        QVERIFY(s.senses.isEmpty());
        QVERIFY(s.sections.isEmpty());
        QCOMPARE(s.tags, QStringList { u"TOEFL"_s });

        // Rows keep their order, empty rows too.
        s = ScreenLookupState::fromMap({ { u"phonetics"_s,
            QVariantList { QVariantList { part(u"/a/"_s), part(u"/b/"_s, u"british"_s) }, QVariantList {},
                QVariantList { part(u"/c/"_s, 7) } } } });
        QCOMPARE(s.phonetics.size(), 3);
        QCOMPARE(s.phonetics[0].size(), 2);
        QCOMPARE(s.phonetics[0][1].speakAccent, u"british"_s);
        QVERIFY(s.phonetics[1].isEmpty());
        QCOMPARE(s.phonetics[2][0].text, u"/c/"_s);
        // The wrongly typed accent costs only itself. Its part is still there with the text "/c/",
        // because a bad optional field does not make the element bad.
        QVERIFY(!s.phonetics[2][0].speakAccent); // a number is no accent

        // Inside a section each list stands alone: bad chips leave the examples and the title.
        s = ScreenLookupState::fromMap({ { u"sections"_s,
            QVariantList { QVariantMap {
                { u"title"_s, u"Examples"_s },
                { u"chips"_s, QVariantList { QVariantMap { { u"text"_s, u"sprint"_s } }, u"dash"_s } },
                { u"examples"_s,
                    QVariantList { QVariantMap { { u"text"_s, u"I run."_s }, { u"translation"_s, 5 } } } },
                { u"phrases"_s, QVariantList { QVariantMap { { u"phrase"_s, u"run out"_s } } } },
                { u"speakLabel"_s, u"Read aloud"_s },
            } } } });
        QCOMPARE(s.sections.size(), 1);
        // Refers into s, so s must not be reassigned while the checks below use it.
        const LookupSection &section = s.sections[0];
        QCOMPARE(section.title, u"Examples"_s);
        // "dash" is not a map, so the valid "sprint" chip is dropped with it.
        QVERIFY(section.chips.isEmpty());
        // The translation 5 is a wrong field inside a valid map, so the example stays and its
        // translation is unset. The extra parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(section.examples, (QList<LookupExample> { { u"I run."_s, std::nullopt } }));
        QCOMPARE(section.phrases, (QList<LookupPhrase> { { u"run out"_s, std::nullopt } }));
        QCOMPARE(section.speakLabel, u"Read aloud"_s);
    }

    void fieldsOfARecordStandAlone()
    {
        const ScreenLookupState s = ScreenLookupState::fromMap({ { u"senses"_s,
            QVariantList { QVariantMap { { u"pos"_s, 1 }, { u"definition"_s, u"move fast"_s },
                { u"definitionEn"_s, u"to move quickly"_s }, { u"example"_s, false },
                { u"exampleTranslation"_s, u"快跑"_s } } } } });
        QCOMPARE(s.senses.size(), 1);
        // Fields are listed in declaration order. The numeric pos becomes an empty string while
        // the bool example becomes nullopt; neither disturbs the strings around it.
        const LookupSense expected { QString(), u"move fast"_s, u"to move quickly"_s, std::nullopt,
            u"快跑"_s };
        QCOMPARE(s.senses[0], expected);
    }

    void linksDropOnlyTheirBadElements()
    {
        const ScreenLookupState s = ScreenLookupState::fromMap({ { u"links"_s,
            QVariantList { link(u"iciba"_s, false), link(u"youdao"_s), u"bing"_s,
                QVariantMap { { u"id"_s, 3 }, { u"title"_s, u"x"_s }, { u"url"_s, u"y"_s } },
                link(u"more"_s) } } });
        // Of five elements, two survive in their original order. The first has no url, the third
        // is bare text and the fourth has a numeric id, so each is dropped without emptying the
        // list.
        QCOMPARE(s.links,
            (QList<LookupLink> { { u"youdao"_s, u"YOUDAO"_s, u"https://example.com/youdao"_s },
                { u"more"_s, u"MORE"_s, u"https://example.com/more"_s } }));
    }

    void mdictNeedsItsThreeStrings()
    {
        const QVariantMap page { { u"html"_s, u"<p>run</p>"_s }, { u"baseUrl"_s, u"mdict-resource://d1/"_s },
            { u"bundleId"_s, u"d1"_s } };
        // html, baseUrl and bundleId are all present here, so the page is read even though
        // missing, an optional notice, is absent.
        QVERIFY(ScreenLookupState::fromMap({ { u"mdict"_s, page } }).mdict);
        QVariantMap noBundle = page;
        noBundle.remove(u"bundleId"_s);
        // Leaving out one required string unsets the whole page, as with baseForm.
        QVERIFY(!ScreenLookupState::fromMap({ { u"mdict"_s, noBundle } }).mdict);
        QVariantMap numberMissing = page;
        numberMissing.insert(u"missing"_s, 1);
        const auto withoutNotice = ScreenLookupState::fromMap({ { u"mdict"_s, numberMissing } }).mdict;
        // QVERIFY returns from the test on failure, so this check must come before the dereference
        // on the next line.
        QVERIFY(withoutNotice);
        QVERIFY(!withoutNotice->missing);
        QVariantMap missing = page;
        missing.insert(u"missing"_s, u"Some resources are missing"_s);
        QCOMPARE(ScreenLookupState::fromMap({ { u"mdict"_s, missing } }).mdict->missing,
            u"Some resources are missing"_s);
    }

    void aFullEntryReadsCompletely()
    {
        // Valid values for nearly every key at once, which shows that reading one key does not
        // disturb another. noDefinition, mdict and error are left out on purpose and two of them
        // are checked as unset at the end.
        const QVariantMap payload {
            { u"word"_s, u"running"_s },
            { u"canGoBack"_s, true },
            { u"status"_s, u"entry"_s },
            { u"baseForm"_s, QVariantMap { { u"label"_s, u"Base form"_s }, { u"word"_s, u"run"_s } } },
            { u"phonetics"_s,
                QVariantList {
                    QVariantList { QVariantMap { { u"label"_s, u"US"_s }, { u"text"_s, u"/ˈrʌnɪŋ/"_s },
                        { u"groupLabel"_s, u"verb"_s }, { u"speakAccent"_s, u"american"_s } } } } },
            { u"tags"_s, QVariantList { u"CET4"_s } },
            { u"speak"_s, true },
            { u"senses"_s,
                QVariantList { QVariantMap { { u"pos"_s, u"n."_s }, { u"definition"_s, u"跑步"_s } } } },
            { u"thumb"_s, u"https://img.example.com/run.jpg"_s },
            { u"attribution"_s, u"Source: ECDICT"_s },
            { u"sections"_s,
                QVariantList { QVariantMap { { u"title"_s, u"Related"_s },
                    { u"chips"_s,
                        QVariantList { QVariantMap { { u"text"_s, u"ran"_s }, { u"prefix"_s, u"past"_s },
                            { u"emphasized"_s, true } } } } } } },
            { u"links"_s, QVariantList { link(u"iciba"_s) } },
        };
        const ScreenLookupState s = ScreenLookupState::fromMap(payload);
        QCOMPARE(s.word, u"running"_s);
        QVERIFY(s.canGoBack);
        QCOMPARE(s.status, u"entry"_s);
        QCOMPARE(*s.baseForm, (LookupBaseForm { u"Base form"_s, u"run"_s }));
        // The braces nest as list, row, part. A part's fields are label, text, groupLabel and
        // speakAccent, in that order.
        QCOMPARE(s.phonetics,
            (QList<QList<LookupPhoneticPart>> { { { u"US"_s, u"/ˈrʌnɪŋ/"_s, u"verb"_s, u"american"_s } } }));
        QCOMPARE(s.tags, QStringList { u"CET4"_s });
        QVERIFY(s.speak);
        QCOMPARE(s.senses, (QList<LookupSense> { { u"n."_s, u"跑步"_s, {}, {}, {} } }));
        QCOMPARE(*s.thumb, QUrl(u"https://img.example.com/run.jpg"_s));
        QCOMPARE(*s.attribution, u"Source: ECDICT"_s);
        QCOMPARE(s.sections.size(), 1);
        QCOMPARE(s.sections[0].chips, (QList<LookupChip> { { u"ran"_s, u"past"_s, true } }));
        QCOMPARE(s.links.size(), 1);
        QVERIFY(!s.mdict && !s.noDefinition);
    }

    void longListsKeepTheirFirstElements()
    {
        QVariantList tags;
        // Each tag is the text of its own index, so the last kept tag reveals where the list was
        // cut. The count of 1500 must stay above kLookupListLimit, or nothing is cut and the size
        // check fails.
        for (int i = 0; i < 1500; ++i)
            tags.append(QString::number(i));
        const ScreenLookupState s = ScreenLookupState::fromMap({ { u"tags"_s, tags } });
        QCOMPARE(s.tags.size(), kLookupListLimit);
        QCOMPARE(s.tags.last(), QString::number(kLookupListLimit - 1));
        // The type check still covers the whole list.
        tags.append(3);
        // The number sits at index 1500, beyond the cut, and still empties the list. Cutting
        // before checking types would break this.
        QVERIFY(ScreenLookupState::fromMap({ { u"tags"_s, tags } }).tags.isEmpty());
    }

    void recordsCompareAndHashByEveryField()
    {
        const LookupChip a { u"ran"_s, u"past"_s, true };
        LookupChip b = a;
        QCOMPARE(a, b);
        // Equal records must hash equally for QSet and QHash to work. The reverse is not tested,
        // since unequal records may share a hash.
        QCOMPARE(qHash(a), qHash(b));
        b.prefix.reset();
        // An unset prefix must differ from "past" although the other fields still match.
        QVERIFY(a != b);
        const QSet<LookupLink> links { { u"a"_s, u"A"_s, u"u"_s }, { u"a"_s, u"A"_s, u"u"_s },
            { u"a"_s, u"A"_s, u"v"_s } };
        // The first two links are equal and merge into one. The third differs only in its url, so
        // the set holds two.
        QCOMPARE(links.size(), 2);
        const LookupSection s1 { u"t"_s, {}, { a }, {}, {}, {} };
        LookupSection s2 = s1;
        QCOMPARE(qHash(s1), qHash(s2));
        // The non-const index detaches the shared list, so s1 keeps its emphasized chip. The
        // sections then differ only in one bool inside a nested record, which comparison must
        // still reach.
        s2.chips[0].emphasized = false;
        QVERIFY(s1 != s2);
    }

    void colours_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<uint>("argb");
        // Taken from the default object, so the fallback rows follow the default accent if it
        // changes.
        const uint fallback = ScreenLookupAppearance().accent.rgba();
        QTest::newRow("0xFFFF6B5E") << QVariant(qlonglong(4294929246)) << 0xFFFF6B5Eu;
        // The top byte is alpha: 339751467 is 0x1440322B, so alpha is 0x14 = 20 and red, green and
        // blue are 64, 50 and 43.
        QTest::newRow("alpha 20") << QVariant(339751467) << 0x1440322Bu;
        // Zero is a valid colour and must not be mistaken for a missing value, which would give
        // the fallback accent.
        QTest::newRow("zero is transparent black") << QVariant(0) << 0x00000000u;
        // In two's complement the low 32 bits of -1 are all ones, giving 255 in each of the four
        // channels.
        QTest::newRow("-1 is opaque white") << QVariant(-1) << 0xFFFFFFFFu;
        QTest::newRow("beyond 32 bits keeps the low bits")
            << QVariant(qlonglong(0x1FFFF6B5ELL)) << 0xFFFF6B5Eu;
        QTest::newRow("unsigned") << QVariant(quint32(0x80112233u)) << 0x80112233u;
        QTest::newRow("a whole double") << QVariant(4294929246.0) << 0xFFFF6B5Eu;
        // The digits match the first row's number, but text is refused and not parsed. The bool
        // below is refused too, although it could convert to 1.
        QTest::newRow("text") << QVariant(u"4294929246"_s) << fallback;
        QTest::newRow("bool") << QVariant(true) << fallback;
        QTest::newRow("nan") << QVariant(qQNaN()) << fallback;
    }

    void colours()
    {
        QFETCH(QVariant, value);
        QFETCH(uint, argb);
        const auto a
            = ScreenLookupAppearance::fromMap({ { u"colors"_s, QVariantMap { { u"accent"_s, value } } } });
        QCOMPARE(a.accent.rgba(), argb);
        // rgba() alone does not show how a colour is stored, so the spec is checked as well.
        QCOMPARE(a.accent.spec(), QColor::Rgb);
    }

    void colourChannelsAreTheBytes()
    {
        const QColor c = ScreenLookupAppearance::colorFromArgb(0xFFFF6B5E);
        QCOMPARE(c.alphaF(), 1.0f);
        QCOMPARE(c.redF(), 1.0f);
        // 0x6B is 107 and 0x5E is 94. The tolerance covers float rounding but is far below one
        // channel step of 1/255, about 0.0039.
        QVERIFY(qAbs(c.greenF() - 107 / 255.0) < 1e-6);
        QVERIFY(qAbs(c.blueF() - 94 / 255.0) < 1e-6);
        QVERIFY(qAbs(ScreenLookupAppearance::colorFromArgb(339751467).alphaF() - 20 / 255.0) < 1e-6);
    }

    void appearanceDefaultsAndStrings()
    {
        const ScreenLookupAppearance defaults;
        QCOMPARE(defaults.dark, false);
        QCOMPARE(defaults.surface, QColor(Qt::white));
        // rgb() ignores alpha, so this and the next line pin only the three colour channels.
        QCOMPARE(defaults.accent.rgb(), qRgb(255, 107, 94));
        QCOMPARE(defaults.accentSoft.rgb(), qRgb(255, 232, 224));
        QCOMPARE(defaults.chip.alpha(), 13); // black at 0.05
        QCOMPARE(defaults.badge.alpha(), 18); // black at 0.07
        QVERIFY(defaults.strings.isEmpty());

        // A missing or wrong colour keeps its default; other keys are read.
        const auto a = ScreenLookupAppearance::fromMap({ { u"dark"_s, u"true"_s },
            { u"colors"_s,
                QVariantMap { { u"surface"_s, qlonglong(0xFF1C1C1E) }, { u"text"_s, u"white"_s } } },
            { u"strings"_s, QVariantMap { { u"back"_s, u"Back to previous word"_s } } } });
        // The text "true" is not a bool, so dark stays false.
        QCOMPARE(a.dark, false);
        QCOMPARE(a.surface.rgba(), 0xFF1C1C1Eu);
        // A colour name is not accepted, only a number. The valid surface beside it is still read,
        // so colours stand alone while strings are taken as a whole.
        QCOMPARE(a.text, defaults.text);
        QCOMPARE(a.string(u"back"_s), u"Back to previous word"_s);
        // Looking up a key that was not sent gives an empty string.
        QCOMPARE(a.string(u"speak"_s), QString());

        // One string that is not a string: no strings at all.
        const auto b = ScreenLookupAppearance::fromMap(
            { { u"strings"_s, QVariantMap { { u"back"_s, u"Back"_s }, { u"speak"_s, 1 } } } });
        QVERIFY(b.strings.isEmpty());
        // Colours that are not a map: every default.
        const auto c = ScreenLookupAppearance::fromMap({ { u"colors"_s, QVariantList { 1, 2 } } });
        QCOMPARE(c.accent, defaults.accent);

        // Dark without colours: the platform's colours turn light, the surface stays white.
        const auto dark = ScreenLookupAppearance::fromMap({ { u"dark"_s, true } });
        QVERIFY(dark.dark);
        QCOMPARE(dark.surface, QColor(Qt::white));
        // lightness() runs from 0 to 255, so above 200 means clearly light without tying the test
        // to one platform's exact shade.
        QVERIFY(dark.text.lightness() > 200);
    }

    void variantFormForTheCard()
    {
        const auto a = ScreenLookupAppearance::fromMap(
            { { u"strings"_s, QVariantMap { { u"speak"_s, u"Speak"_s } } } });
        const QVariantMap m = a.toVariantMap();
        // Colours leave as QColor values and not as the ARGB integers they arrive as, so the map's
        // form differs from the payload's.
        QCOMPARE(m.value(u"accent"_s).typeId(), QMetaType::QColor);
        QCOMPARE(m.value(u"strings"_s).toMap().value(u"speak"_s), QVariant(u"Speak"_s));
    }
};

// Runs the tests under QCoreApplication, so no display is needed; QColor is a plain value type and
// works without a GUI application. The moc include has to follow because a Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestScreenLookupState)
#include "tst_screen_lookup_state.moc"
