#include "features/settings/local_dict_page_controller.h"

#include "services/dict/dictionary_settings_service.h"
#include "services/dict/native_language_source.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
class Language : public NativeLanguageSource {
public:
    std::optional<QString> lang;
    std::optional<QString> nativeLanguage() const override { return lang; }
};

struct Rig {
    QTemporaryDir dir;
    KeyValueStore kv;
    Language language;
    std::unique_ptr<LocalDictService> local;
    std::unique_ptr<DictionarySettingsService> settings;
    std::unique_ptr<LocalDictPageController> page;
    LocalDictDownloadOutcome outcome = LocalDictDownloadOutcome::Installed;
    int downloads = 0;

    explicit Rig(const QString &lang, bool installed = false)
    {
        language.lang = lang;
        kv.open(dir.path());
        const QString folder = dir.filePath(u"dict"_s);
        QDir().mkpath(folder);
        local = std::make_unique<LocalDictService>(LocalDictStoreImpl::Options { folder }, QUrl());
        if (installed)
            install();
        local->onInit();
        settings = std::make_unique<DictionarySettingsService>(&kv, local.get(), &language);
        settings->onInit();
        LocalDictPageController::Services s;
        s.settings = settings.get();
        s.localDict = local.get();
        s.language = &language;
        s.clipboardLookup = true;
        // The download as the offline dictionary ends it: the file appears when installed.
        s.download = [this]() -> QCoro::Task<LocalDictDownloadOutcome> {
            ++downloads;
            if (outcome == LocalDictDownloadOutcome::Installed) {
                install();
                local->refreshStatus();
            }
            co_return outcome;
        };
        page = std::make_unique<LocalDictPageController>(s);
    }
    void install()
    {
        QFile f(dir.filePath(u"dict/ecdict-v2.db"_s));
        f.open(QIODevice::WriteOnly);
        f.write("SQLite format 3");
    }
};
} // namespace

// The dictionary settings page's rules: which tiles it offers, what a tap chooses, the
// download and deletion of the offline dictionary, and the options.
class TestLocalDictPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void japaneseLearnerGetsTheLlmTile()
    {
        Rig r(u"ja"_s);
        QVERIFY(!r.page->chineseLearner()); // no ECDICT tile, no enhanced switch
        QVERIFY(r.page->llmSelected());
        QVERIFY(!r.page->ecdictSelected());
        QVERIFY(r.page->clipboardAvailable());
        QVERIFY(!r.page->mdictAvailable());
    }

    void selectedTileIgnoresTaps()
    {
        Rig r(u"zh-Hans"_s);
        QCOMPARE(r.settings->source(), DictSource::EcdictOnline);
        QVERIFY(r.page->chineseLearner());
        QVERIFY(r.page->ecdictSelected());
        QCOMPARE(r.page->offlineStatus(), u"notDownloaded"_s);
        QSignalSpy changed(r.settings.get(), &DictionarySettingsService::sourceChanged);
        r.page->tapEcdict();
        QCOMPARE(changed.size(), 0);
    }

    void downloadAndUse_data()
    {
        QTest::addColumn<LocalDictDownloadOutcome>("outcome");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("failedNotice");
        QTest::newRow("installed") << LocalDictDownloadOutcome::Installed << u"ecdictOffline"_s << false;
        QTest::newRow("failed") << LocalDictDownloadOutcome::Failed << u"ecdictOnline"_s << true;
        QTest::newRow("already running: no failure")
            << LocalDictDownloadOutcome::AlreadyRunning << u"ecdictOnline"_s << false;
    }
    void downloadAndUse()
    {
        QFETCH(LocalDictDownloadOutcome, outcome);
        QFETCH(QString, source);
        QFETCH(bool, failedNotice);
        Rig r(u"zh-Hans"_s);
        r.settings->setSource(DictSource::Llm); // any source: the download starts online
        r.outcome = outcome;
        QSignalSpy failed(r.page.get(), &LocalDictPageController::downloadFailed);
        TestSupport::waitTask(r.page->runDownloadAndUse());
        QCOMPARE(r.downloads, 1);
        QCOMPARE(DictSources::name(r.settings->source()), source);
        QCOMPARE(failed.size(), failedNotice ? 1 : 0);
        if (outcome == LocalDictDownloadOutcome::Installed)
            QCOMPARE(r.page->offlineStatus(), u"ready"_s);
    }

    void failureAfterLeavingShowsNothing()
    {
        Rig r(u"zh-Hans"_s);
        r.outcome = LocalDictDownloadOutcome::Failed;
        QSignalSpy failed(r.page.get(), &LocalDictPageController::downloadFailed);
        r.page->setShown(false);
        TestSupport::waitTask(r.page->runDownloadAndUse());
        QCOMPARE(failed.size(), 0);
    }

    void deleteOffline_data()
    {
        QTest::addColumn<DictSource>("before");
        QTest::addColumn<DictSource>("after");
        QTest::newRow("offline becomes online") << DictSource::EcdictOffline << DictSource::EcdictOnline;
        QTest::newRow("mdict stays") << DictSource::Mdict << DictSource::Mdict;
    }
    void deleteOffline()
    {
        QFETCH(DictSource, before);
        QFETCH(DictSource, after);
        Rig r(u"zh-Hans"_s, true);
        QCOMPARE(r.page->offlineStatus(), u"ready"_s);
        if (before == DictSource::Mdict)
            r.settings->setMdict(u"b1"_s);
        else
            r.settings->setSource(before);
        r.page->deleteOffline();
        QCOMPARE(r.page->offlineStatus(), u"notDownloaded"_s);
        QCOMPARE(r.settings->source(), after);
        QVERIFY(!QFile::exists(r.dir.filePath(u"dict/ecdict-v2.db"_s)));
    }

    void tapChoosesBySource()
    {
        Rig r(u"zh-Hans"_s, true);
        r.settings->setSource(DictSource::Mdict);
        QVERIFY(!r.page->ecdictSelected());
        r.page->tapEcdict();
        QCOMPARE(r.settings->source(), DictSource::EcdictOffline); // ready: the offline one
    }

    void optionsGoToTheSettings()
    {
        Rig r(u"zh-Hans"_s);
        QSignalSpy changed(r.page.get(), &LocalDictPageController::changed);
        r.page->setAutoPronounce(false);
        r.page->setEcdictEnhanced(false);
        r.page->setClipboardLookup(true);
        r.page->setAccent(u"british"_s);
        QVERIFY(!r.settings->autoPronounce());
        QVERIFY(!r.settings->ecdictEnhanced());
        QVERIFY(r.settings->clipboardLookup());
        QCOMPARE(r.page->accent(), u"british"_s);
        QCOMPARE(changed.size(), 4);
        QCOMPARE(r.kv.value(u"dictionary.pronunciation_accent.v1"_s).toString(), u"british"_s);
    }
};

QTEST_GUILESS_MAIN(TestLocalDictPage)
#include "tst_local_dict_page.moc"
