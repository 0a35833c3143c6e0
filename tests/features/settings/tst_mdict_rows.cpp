// The MDict rows of the dictionary settings page over the real MDict service and store: the rows
// and their selection, the import row's states and progress text, the notices (none once the page
// is gone), the replace question, delete and the definition language.
#include "features/settings/mdict_rows_controller.h"

#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Rig {
    QTemporaryDir dir;
    KeyValueStore kv;
    std::unique_ptr<DictionarySettingsService> settings;
    std::unique_ptr<FileMdictStore> store;
    std::unique_ptr<MdictService> mdict;
    std::unique_ptr<MdictRowsController> rows;

    QString root() const { return dir.filePath(u"mdict"_s); }

    Rig()
    {
        kv.open(dir.filePath(u"kv"_s));
        settings = std::make_unique<DictionarySettingsService>(&kv, nullptr, nullptr);
        settings->onInit();
        make();
    }
    void make()
    {
        rows.reset();
        mdict.reset();
        store = std::make_unique<FileMdictStore>(root());
        mdict = std::make_unique<MdictService>(store.get(), settings.get());
        mdict->onInit();
        rows = std::make_unique<MdictRowsController>(mdict.get(), settings.get());
    }
    static QUrl file(const QString &relative)
    {
        return QUrl::fromLocalFile(TestSupport::testdata(u"mdict/"_s + relative));
    }
    // Imports and waits until the import has ended.
    void importFiles(const QList<QUrl> &picked, const QString &supplement = {})
    {
        rows->importFiles(picked, supplement);
        QTRY_VERIFY_WITH_TIMEOUT(!mdict->importing(), 60'000);
    }
};

QStringList field(const QVariantList &rows, const char *name)
{
    QStringList out;
    for (const QVariant &r : rows)
        out.append(r.toMap().value(QString::fromLatin1(name)).toString());
    return out;
}

} // namespace

class TestMdictRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void percent_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("percent");
        QTest::newRow("validating") << 0.82 << 82;
        QTest::newRow("first of two mdd") << 0.85 + 0.14 * 0.5 << 92;
        QTest::newRow("half rounds away from zero") << 0.125 << 13;
        QTest::newRow("done") << 1.0 << 100;
        QTest::newRow("no size") << -1.0 << -1;
    }
    void percent()
    {
        QFETCH(double, progress);
        QFETCH(int, percent);
        QCOMPARE(MdictRowsController::percentOf(progress), percent);
    }

    void linkRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::newRow("http") << u"http://h.example/a.zip"_s << QString();
        QTest::newRow("ftp") << u"ftp://h.example/a.zip"_s << QString();
        QTest::newRow("bare scheme") << u"https://"_s << QString();
        QTest::newRow("no host") << u"https:///a.zip"_s << QString();
        QTest::newRow("not a link") << u"dictionary"_s << QString();
        QTest::newRow("credentials") << u"https://me:secret@h.example/a.zip"_s << QString();
        QTest::newRow("spaces trimmed") << u"  https://h.example/a.zip \n"_s << u"https://h.example/a.zip"_s;
    }
    void linkRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        QCOMPARE(MdictRowsController::parseLink(text), link);
    }

    void importSelectAndRows()
    {
        Rig r;
        QVERIFY(r.rows->importTappable());
        QSignalSpy notices(r.rows.get(), &MdictRowsController::notice);
        // Only local files are kept: a web address alone imports nothing.
        r.rows->importFiles({ QUrl(u"https://h.example/a.mdx"_s) });
        QVERIFY(!r.mdict->importing());
        r.importFiles({ Rig::file(u"whistooy/utf8-2.0.mdx"_s), QUrl(u"https://h.example/a.mdd"_s) });
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"mdict.done"_s);
        QVariantList rows = r.rows->bundles();
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows.first().toMap().value(u"hasResources"_s).toBool());
        QCOMPARE(field(rows, "selected"), QStringList { u"false"_s });

        const QString id = rows.first().toMap().value(u"id"_s).toString();
        r.rows->select(id);
        QCOMPARE(r.settings->source(), DictSource::Mdict);
        QCOMPARE(field(r.rows->bundles(), "selected"), QStringList { u"true"_s });

        // Resources through the dictionary's own row.
        r.importFiles({ Rig::file(u"whistooy/utf8-2.0.mdd"_s) }, id);
        QVERIFY(r.rows->bundles().first().toMap().value(u"hasResources"_s).toBool());
        QCOMPARE(notices.size(), 2);

        // Delete is immediate; the source falls back.
        r.rows->deleteBundle(id);
        QTRY_VERIFY(r.rows->bundles().isEmpty());
        QVERIFY(r.settings->source() != DictSource::Mdict);
    }

    void whileImportingRowsAreInert()
    {
        Rig r;
        r.importFiles({ Rig::file(u"whistooy/utf8-2.0.mdx"_s) });
        const QString id = r.rows->bundles().first().toMap().value(u"id"_s).toString();
        r.rows->importFiles({ Rig::file(u"whistooy/gbk-2.0.mdx"_s) });
        QVERIFY(r.rows->busy());
        QVERIFY(r.rows->importPercent() >= 0);
        r.rows->select(id);
        r.rows->deleteBundle(id);
        QVERIFY(r.settings->source() != DictSource::Mdict);
        QTRY_VERIFY_WITH_TIMEOUT(!r.rows->busy(), 60'000);
        QCOMPARE(r.rows->bundles().size(), 2);
    }

    void failureNotices_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("notice");
        QTest::newRow("refused files") << u"whistooy/utf8-2.0.mdd"_s << true << u"mdict.oneMdx"_s;
        QTest::newRow("unsupported") << u"whistooy/utf8-3.0.mdx"_s << true << u"mdict.unsupportedFormat"_s;
        QTest::newRow("page gone") << u"whistooy/utf8-3.0.mdx"_s << false << QString();
    }
    void failureNotices()
    {
        QFETCH(QString, picked);
        QFETCH(bool, shown);
        QFETCH(QString, notice);
        Rig r;
        QSignalSpy notices(r.rows.get(), &MdictRowsController::notice);
        r.rows->importFiles({ Rig::file(picked) });
        // An import that failed at once has spoken before the page could go; none after it.
        const qsizetype beforeGone = notices.size();
        if (!shown)
            r.rows->setShown(false);
        QTRY_VERIFY_WITH_TIMEOUT(!r.mdict->importing(), 60'000);
        QTest::qWait(20);
        QCOMPARE(notices.size(), shown ? 1 : beforeGone);
        if (!notice.isEmpty())
            QCOMPARE(notices.first().first().toString(), notice);
    }

    // The replace question: a no (or the page going away) ends the import without a notice.
    void replaceQuestion_data()
    {
        QTest::addColumn<QString>("answer"); // "yes", "no" or "leave"
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("yes") << u"yes"_s << QStringList { u"mdict.done"_s };
        QTest::newRow("no") << u"no"_s << QStringList();
        QTest::newRow("page left") << u"leave"_s << QStringList();
    }
    void replaceQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, notices);
        Rig r;
        r.importFiles({ Rig::file(u"whistooy/utf8-2.0.mdx"_s) });
        QSignalSpy asked(r.rows.get(), &MdictRowsController::replaceRequested);
        QSignalSpy said(r.rows.get(), &MdictRowsController::notice);
        r.rows->importFiles({ Rig::file(u"whistooy/utf8-2.0.mdx"_s) });
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 30'000);
        QCOMPARE(asked.first().first().toString(), r.mdict->bundles().first().name);
        if (answer == u"leave"_s)
            r.rows->setShown(false);
        else
            r.rows->answerReplace(answer == u"yes"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!r.mdict->importing(), 60'000);
        QTest::qWait(20);
        QStringList keys;
        for (const auto &args : said)
            keys.append(args.first().toString());
        QCOMPARE(keys, notices);
        QCOMPARE(r.mdict->bundles().size(), 1);
    }

    void loadStates()
    {
        Rig r;
        QDir().mkpath(r.root());
        QFile catalog(QDir(r.root()).filePath(u"catalog.json"_s));
        QVERIFY(catalog.open(QIODevice::WriteOnly));
        catalog.write("{broken");
        catalog.close();
        r.make();
        QVERIFY(r.rows->loadFailed());
        QVERIFY(!r.rows->importTappable());
        QVERIFY(QFile::remove(catalog.fileName()));
        r.rows->retryLoad();
        QVERIFY(!r.rows->loadFailed());
        QVERIFY(r.rows->importTappable());
    }

    // A dictionary whose catalog entry did not read is said once: when the rows appear after the
    // start that set it aside, and again for one a later reload sets aside while they are shown.
    void setAsideNotice()
    {
        Rig r;
        QDir(r.root()).mkpath(u"v1"_s);
        QFile catalog(QDir(r.root()).filePath(u"catalog.json"_s));
        QVERIFY(catalog.open(QIODevice::WriteOnly));
        catalog.write(
            R"([{"id":"a","directory":"v1","name":"Longman","mdx":"Longman: Test.mdx","files":[],"sizeBytes":1}])");
        catalog.close();
        r.make();
        QSignalSpy notices(r.rows.get(), &MdictRowsController::notice);
        r.rows->showSetAside();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), u"mdict.setAside"_s);
        const QVariantMap params = notices.first().at(1).toMap();
        QCOMPARE(params.value(u"name"_s).toString(), u"Longman"_s);
        QCOMPARE(params.value(u"path"_s).toString(), QDir(r.root()).filePath(u"set-aside"_s));
        r.rows->showSetAside();
        QCOMPARE(notices.size(), 1);

        QDir(r.root()).mkpath(u"v2"_s);
        QVERIFY(catalog.open(QIODevice::WriteOnly | QIODevice::Truncate));
        catalog.write(
            R"([{"id":"b","directory":"v2","name":"Oxford","mdx":"Oxford%20Test.mdx","files":[],"sizeBytes":1}])");
        catalog.close();
        r.rows->retryLoad();
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.last().at(1).toMap().value(u"name"_s).toString(), u"Oxford"_s);
        // Gone from the page: kept for the next time it shows.
        r.rows->setShown(false);
        QDir(r.root()).mkpath(u"v3"_s);
        QVERIFY(catalog.open(QIODevice::WriteOnly | QIODevice::Truncate));
        catalog.write(
            R"([{"id":"c","directory":"v3","name":"Collins","mdx":"a\tb.mdx","files":[],"sizeBytes":1}])");
        catalog.close();
        r.mdict->reload();
        QCOMPARE(notices.size(), 2);
        QVERIFY(r.mdict->hasSetAside());
    }

    // An Oxford-style dictionary (the probe's words are in its index) gets the language row.
    void definitionLanguage()
    {
        Rig r;
        r.importFiles({ Rig::file(u"whistooy/utf8-2.0.mdx"_s) });
        MdictBundle b = r.mdict->bundles().first();
        QVERIFY(!r.rows->languageRowShown());
        // The catalog as an Oxford dictionary's import writes it.
        b.oxford = true;
        r.store->save({ b });
        r.make();
        QVERIFY(!r.rows->languageRowShown()); // not the source yet
        r.rows->select(b.id);
        QVERIFY(r.rows->languageRowShown());
        QCOMPARE(r.rows->definitionLanguage(), u"bilingual"_s);
        QSignalSpy rowsChanged(r.rows.get(), &MdictRowsController::rowsChanged);
        r.rows->setLanguage(u"original"_s);
        QCOMPARE(r.rows->definitionLanguage(), u"original"_s);
        QVERIFY(rowsChanged.size() >= 1);
        r.rows->setLanguage(u"nonsense"_s);
        QCOMPARE(r.rows->definitionLanguage(), u"original"_s);
        r.make();
        QCOMPARE(r.rows->definitionLanguage(), u"original"_s);
    }
};

QTEST_GUILESS_MAIN(TestMdictRows)
#include "tst_mdict_rows.moc"
