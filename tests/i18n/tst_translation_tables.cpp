/*
 * Loads the three JSON text tables once, then checks them against each other and against the
 * source tree. initTestCase fills the shared m_tables and the tests only read it, so a table that
 * cannot be loaded ends the run before any comparison. English is the reference: the keys and
 * placeholders of the other two are compared with it. Names found in the code are looked up in the
 * English table alone, which is enough because the key comparison carries the result over to the
 * others.
 */
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The three tables must offer the same keys with the same placeholders, and every key the
// code names must exist, or a screen shows a raw key.
class TestTranslationTables : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameKeysInEveryTable_data();
    void sameKeysInEveryTable();
    void placeholdersMatchEnglish_data();
    void placeholdersMatchEnglish();
    void fixedTexts();
    void everyKeyUsedInCodeExists();

private:
    QJsonObject load(const QString &tag);
    QHash<QString, QJsonObject> m_tables;
};

// The tags double as file names: load turns "ja_JP" into src/i18n/ja_JP.json.
static const QStringList tags{QStringLiteral("en_US"), QStringLiteral("zh_CN"), QStringLiteral("ja_JP")};

QJsonObject TestTranslationTables::load(const QString &tag)
{
    QFile f(QStringLiteral(MERLOWAVE_SOURCE_DIR "/src/i18n/%1.json").arg(tag));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(f.readAll(), &err);
    // A root that is not an object also gives an empty result here, so an unreadable file, a
    // syntax error and a wrong root all look the same to the caller.
    return err.error == QJsonParseError::NoError ? doc.object() : QJsonObject{};
}

void TestTranslationTables::initTestCase()
{
    for (const QString &tag : tags) {
        m_tables.insert(tag, load(tag));
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them
        // compares empty tables and passes by accident.
        QVERIFY2(!m_tables.value(tag).isEmpty(), qPrintable(tag));
    }
}

void TestTranslationTables::sameKeysInEveryTable_data()
{
    QTest::addColumn<QString>("tag");
    QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP");
}

void TestTranslationTables::sameKeysInEveryTable()
{
    QFETCH(QString, tag);
    const QStringList en = m_tables.value(QStringLiteral("en_US")).keys();
    const QStringList other = m_tables.value(tag).keys();
    const QSet<QString> enSet(en.begin(), en.end());
    const QSet<QString> otherSet(other.begin(), other.end());
    // The difference is taken both ways. With English {a, b} and another table {b, c}, "a" is
    // missing and "c" is extra.
    QStringList missing = (enSet - otherSet).values();
    QStringList extra = (otherSet - enSet).values();
    // A QSet has no fixed order, so the names are sorted to keep the failure message the same from
    // run to run.
    missing.sort();
    extra.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(u"missing: "_qs + missing.join(u", ")));
    QVERIFY2(extra.isEmpty(), qPrintable(u"extra: "_qs + extra.join(u", ")));
    const QJsonObject table = m_tables.value(tag);
    for (auto it = table.begin(); it != table.end(); ++it)
        QVERIFY2(it.value().isString() && !it.value().toString().isEmpty(), qPrintable(it.key()));
}

// Returns the names in order of appearance, repeats included: "@yes of @no, @yes" gives yes, no,
// yes. Only ASCII letters belong to a name, so "@day日" gives "day".
static QStringList placeholders(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("@([A-Za-z]+)"));
    QStringList names;
    for (auto it = re.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

void TestTranslationTables::placeholdersMatchEnglish_data()
{
    // Reuses the rows and the "tag" column of the key test, so a language added there is covered
    // here too.
    sameKeysInEveryTable_data();
}

void TestTranslationTables::placeholdersMatchEnglish()
{
    QFETCH(QString, tag);
    const QJsonObject en = m_tables.value(QStringLiteral("en_US"));
    const QJsonObject other = m_tables.value(tag);
    for (auto it = en.begin(); it != en.end(); ++it) {
        const QStringList want = placeholders(it.value().toString());
        const QStringList got = placeholders(other.value(it.key()).toString());
        // The lists are compared as they are, so a translation has to use the same names, equally
        // often and in the same order as the English text.
        QVERIFY2(want == got, qPrintable(it.key() + u": "_qs + want.join(u',') + u" vs "_qs + got.join(u',')));
    }
}

void TestTranslationTables::fixedTexts()
{
    // Each language is offered under its own name in every table.
    for (const QString &tag : tags) {
        const QJsonObject t = m_tables.value(tag);
        QCOMPARE(t.value(u"language.zh"_qs).toString(), u"简体中文"_qs);
        QCOMPARE(t.value(u"language.en"_qs).toString(), u"English"_qs);
        QCOMPARE(t.value(u"language.ja"_qs).toString(), u"日本語"_qs);
    }
    const QJsonObject en = m_tables.value(u"en_US"_qs);
    QCOMPARE(en.value(u"app.name"_qs).toString(), u"Merlowave"_qs);
    QCOMPARE(m_tables.value(u"ja_JP"_qs).value(u"app.name"_qs).toString(), u"Merlowave"_qs);
    // The comparison between tables would not notice a placeholder renamed in all three at once;
    // these exact texts do.
    QCOMPARE(en.value(u"time.minutesAgo"_qs).toString(), u"@count min ago"_qs);
    QCOMPARE(en.value(u"devMode.daiTag.votes"_qs).toString(),
             u"Votes: DAI @yes (yes at @yesThreshold) · no DAI @no (no at @noThreshold with zero DAI)"_qs);
    // The day placeholder sits right before 日 in the Chinese and Japanese calendars.
    QVERIFY(m_tables.value(u"zh_CN"_qs).value(u"vocabulary.calendar.date"_qs).toString().contains(u"@day日"_qs));
    QVERIFY(m_tables.value(u"ja_JP"_qs).value(u"vocabulary.calendar.date"_qs).toString().contains(u"@day日"_qs));
}

void TestTranslationTables::everyKeyUsedInCodeExists()
{
    const QJsonObject en = m_tables.value(u"en_US"_qs);
    QSet<QString> groups;
    // The group is the part before the first dot: "time.minutesAgo" gives "time".
    for (auto it = en.begin(); it != en.end(); ++it)
        groups.insert(it.key().section(u'.', 0, 0));
    // A quoted dotted name whose first part is a table group is a translation key; names
    // ending in "." are prefixes completed at run time.
    static const QRegularExpression quoted(QStringLiteral(R"re(["']([a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9]+)+)["'])re"));
    // Drops file names and version parts that look like keys. "app.json" goes by its ending and
    // "app.v2.x" by the part in the middle, but "app.json.title" stays, since the endings count
    // only at the end.
    static const QRegularExpression notKey(QStringLiteral(R"(\.(v\d+|json|db|qml|js|png|jpg|svg|mdx|mdd|css|html|bin|txt)$|\.v\d+\.)"));
    QStringList unknown;
    QDirIterator it(QStringLiteral(MERLOWAVE_SOURCE_DIR "/src"), {u"*.cpp"_qs, u"*.h"_qs, u"*.qml"_qs, u"*.js"_qs},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        // The raw text is searched, comments included. The closing quote must follow the last part
        // directly, so a prefix such as "time." does not match.
        for (auto m = quoted.globalMatch(text); m.hasNext();) {
            const QString key = m.next().captured(1);
            // A dotted string whose first part is no group of the table, such as a property path,
            // is not taken for a key.
            if (!groups.contains(key.section(u'.', 0, 0)) || notKey.match(key).hasMatch())
                continue;
            // Unknown keys are collected with their file instead of failing at the first one, so
            // one run lists them all.
            if (!en.contains(key))
                unknown << (QDir(QStringLiteral(MERLOWAVE_SOURCE_DIR)).relativeFilePath(path) + u": "_qs + key);
        }
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestTranslationTables)
#include "tst_translation_tables.moc"
