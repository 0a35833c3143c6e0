/*
 * Checks the dictionary settings service: the defaults it starts with, how it reads stored values,
 * and how it moves the lookup source when the native language or the offline dictionary's status
 * changes. Rig supplies a real key-value store and offline dictionary in a temporary folder, plus
 * an optional fake language. Tests prepare the store, the language and the database file first and
 * create the settings afterwards, because Rig::settings() initialises the service before returning
 * it. Later changes arrive through signals, and the tests read the new source directly after
 * causing them. A second settings() call on the same Rig stands for a restart of the application.
 */
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/native_language_source.h"
#include "services/storage/key_value_store.h"

#include "support/task_wait.h"
#include "fake_backend.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

class FakeLanguage : public NativeLanguageSource {
public:
    explicit FakeLanguage(std::optional<QString> lang)
        : m_lang(std::move(lang))
    { }
    std::optional<QString> nativeLanguage() const override { return m_lang; }
    // Stores the language before emitting, so a slot that calls nativeLanguage() while handling
    // the signal reads the new value.
    void set(std::optional<QString> lang)
    {
        m_lang = std::move(lang);
        Q_EMIT nativeLanguageChanged();
    }

private:
    std::optional<QString> m_lang;
};

// A key-value store, an offline dictionary and a language in a temporary folder.
struct Rig {
    // Members are destroyed in reverse order: the language and the dictionary go first, then the
    // store, and the folder last. The services made by settings() hold pointers into this object,
    // so they are declared after the Rig and go before it.
    QTemporaryDir dir;
    KeyValueStore store;
    std::unique_ptr<LocalDictService> localDict;
    std::unique_ptr<FakeLanguage> language;

    Rig()
    {
        store.open(dir.path());
        // The download address is empty because tests on this Rig do not download; the one that
        // does builds its own service with a backend.
        localDict = std::make_unique<LocalDictService>(
            LocalDictStoreImpl::Options { dir.filePath(u"dict"_s), 2000, 2000 }, QUrl());
    }
    QString dbPath() const { return dir.filePath(u"dict/ecdict-v2.db"_s); }
    // Fakes an installed or missing database. An empty file is enough, because these tests need
    // the Ready status and not a lookup. Nothing changes for the settings until refreshStatus()
    // has looked at the folder, so it comes last, after the file has been closed or removed.
    void install(bool present)
    {
        QDir().mkpath(dir.filePath(u"dict"_s));
        if (present) {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(dbPath());
        }
        localDict->refreshStatus();
    }
    // Passes a null language when the test set none, and a null dictionary when withLocal is
    // false; the tables use both to cover missing services. The store is shared between calls, so
    // a later call reads what an earlier service wrote.
    std::unique_ptr<DictionarySettingsService> settings(bool withLocal = true)
    {
        auto s = std::make_unique<DictionarySettingsService>(
            &store, withLocal ? localDict.get() : nullptr, language.get());
        s->onInit();
        return s;
    }
};

QString dayOf(int y, int m, int d, int h = 12)
{
    return DictionarySettingsService::dayText(QDateTime(QDate(y, m, d), QTime(h, 0)).date());
}

} // namespace

Q_DECLARE_METATYPE(DictSource)

class TestDictionarySettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsWithNothingStored_data();
    void defaultsWithNothingStored();
    void storedValues_data();
    void storedValues();
    void sourceRules_data();
    void sourceRules();
    void followsOfflineStatus();
    void followsNativeLanguage();
    void downloadStartMovesToOnline();
    void mdictAndDefaultDictionary();
    void settersWriteOnlyChanges();
    void downloadPromptDay();
};

void TestDictionarySettings::defaultsWithNothingStored_data()
{
    QTest::addColumn<QString>("lang"); // "-": no language service
    QTest::addColumn<bool>("ready");
    QTest::addColumn<DictSource>("source");
    // With nothing stored, a Chinese-speaking learner would get the online source, as the next row
    // shows; the ready database lifts that to offline during initialisation, with no later signal
    // needed.
    QTest::newRow("zh-Hans, ready: offline at once") << u"zh-Hans"_s << true << DictSource::EcdictOffline;
    QTest::newRow("zh-Hans, not downloaded") << u"zh-Hans"_s << false << DictSource::EcdictOnline;
    QTest::newRow("ja") << u"ja"_s << true << DictSource::Llm;
    QTest::newRow("no language service, ready") << u"-"_s << true << DictSource::EcdictOffline;
    QTest::newRow("en") << u"en"_s << false << DictSource::EcdictOnline;
}

void TestDictionarySettings::defaultsWithNothingStored()
{
    QFETCH(QString, lang);
    QFETCH(bool, ready);
    QFETCH(DictSource, source);
    Rig rig;
    // "-" leaves rig.language null, which is not the same as a language service that reports no
    // language.
    if (lang != u"-"_s)
        rig.language = std::make_unique<FakeLanguage>(lang);
    rig.install(ready);
    const auto s = rig.settings();
    QCOMPARE(s->source(), source);
    QVERIFY(s->ecdictEnhanced());
    QVERIFY(s->autoPronounce());
    QVERIFY(!s->clipboardLookup());
    QCOMPARE(s->accent(), PronunciationAccent::American);
    QCOMPARE(s->mdictId(), std::optional<QString>());
}

void TestDictionarySettings::storedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("enhanced");
    QTest::addColumn<bool>("clipboard");
    QTest::addColumn<bool>("british");
    const QString enhancedKey = DictionarySettingsService::ecdictEnhancedKey;
    const QString clipboardKey = DictionarySettingsService::clipboardLookupKey;
    const QString accentKey = DictionarySettingsService::accentKey;
    QTest::newRow("enhanced false") << enhancedKey << QJsonValue(false) << false << false << false;
    // The text "false" and the number 0 are not JSON booleans, so they are ignored and the
    // default, true, stays. The clipboard rows do the same from the other side: its default is
    // false, and only a real true turns it on.
    QTest::newRow("enhanced text false") << enhancedKey << QJsonValue(u"false"_s) << true << false << false;
    QTest::newRow("enhanced 0") << enhancedKey << QJsonValue(0) << true << false << false;
    QTest::newRow("clipboard true") << clipboardKey << QJsonValue(true) << true << true << false;
    QTest::newRow("clipboard 1") << clipboardKey << QJsonValue(1) << true << false << false;
    QTest::newRow("clipboard text true") << clipboardKey << QJsonValue(u"true"_s) << true << false << false;
    QTest::newRow("accent british") << accentKey << QJsonValue(u"british"_s) << true << false << true;
    // Accent names are matched with their case, so "British" is unknown and the default American
    // accent stays.
    QTest::newRow("accent British") << accentKey << QJsonValue(u"British"_s) << true << false << false;
}

void TestDictionarySettings::storedValues()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, enhanced);
    QFETCH(bool, clipboard);
    QFETCH(bool, british);
    Rig rig;
    // Written before the service exists, since the value has to be there when initialisation reads
    // the settings.
    rig.store.setValue(key, value);
    const auto s = rig.settings();
    QCOMPARE(s->ecdictEnhanced(), enhanced);
    QCOMPARE(s->clipboardLookup(), clipboard);
    QCOMPARE(s->accent(), british ? PronunciationAccent::British : PronunciationAccent::American);
}

void TestDictionarySettings::sourceRules_data()
{
    QTest::addColumn<QString>("stored"); // the stored source text
    QTest::addColumn<QString>("lang"); // "-": no language service
    QTest::addColumn<bool>("withLocal");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<DictSource>("source");
    // llm: a Chinese-speaking learner is moved to ECDICT (then to offline when ready)
    QTest::newRow("llm zh-Hans") << u"llm"_s << u"zh-Hans"_s << true << false << DictSource::EcdictOnline;
    QTest::newRow("llm zh-Hans ready")
        << u"llm"_s << u"zh-Hans"_s << true << true << DictSource::EcdictOffline;
    // The file is present but the service cannot see it without the offline dictionary service.
    // With no status to follow, the stored Llm stays even for zh-Hans.
    QTest::newRow("llm zh-Hans, no local service")
        << u"llm"_s << u"zh-Hans"_s << false << true << DictSource::Llm;
    QTest::newRow("llm ja") << u"llm"_s << u"ja"_s << true << true << DictSource::Llm;
    QTest::newRow("llm en") << u"llm"_s << u"en"_s << true << true << DictSource::Llm;
    // ECDICT follows the offline status; ja always gets llm
    QTest::newRow("offline, not ready")
        << u"ecdictOffline"_s << u"zh-Hans"_s << true << false << DictSource::EcdictOnline;
    QTest::newRow("online, ready") << u"ecdictOnline"_s << u"zh-Hans"_s << true << true
                                   << DictSource::EcdictOffline;
    QTest::newRow("online ja") << u"ecdictOnline"_s << u"ja"_s << true << true << DictSource::Llm;
    QTest::newRow("offline ja, no local service")
        << u"ecdictOffline"_s << u"ja"_s << false << false << DictSource::Llm;
    // Without the offline dictionary service nothing says the database is absent, so the stored
    // offline source stays. The row above shows that Japanese is still moved to Llm in the same
    // situation.
    QTest::newRow("offline en, no local service")
        << u"ecdictOffline"_s << u"en"_s << false << false << DictSource::EcdictOffline;
    QTest::newRow("online, no language, ready")
        << u"ecdictOnline"_s << u"-"_s << true << true << DictSource::EcdictOffline;
    // mdict is left alone
    QTest::newRow("mdict zh-Hans") << u"mdict"_s << u"zh-Hans"_s << true << true << DictSource::Mdict;
    QTest::newRow("mdict ja") << u"mdict"_s << u"ja"_s << true << true << DictSource::Mdict;
    // not a member name: the default for the language
    QTest::newRow("ecdict (not a name), ja") << u"ecdict"_s << u"ja"_s << true << false << DictSource::Llm;
    QTest::newRow("ecdict (not a name), zh")
        << u"ecdict"_s << u"zh-Hans"_s << true << false << DictSource::EcdictOnline;
}

void TestDictionarySettings::sourceRules()
{
    QFETCH(QString, stored);
    QFETCH(QString, lang);
    QFETCH(bool, withLocal);
    QFETCH(bool, ready);
    QFETCH(DictSource, source);
    Rig rig;
    if (lang != u"-"_s)
        rig.language = std::make_unique<FakeLanguage>(lang);
    rig.install(ready);
    rig.store.setValue(DictionarySettingsService::sourceKey, stored);
    const auto s = rig.settings(withLocal);
    QCOMPARE(s->source(), source);
    // "ecdict" names no source, so fromName() gives nothing and only the value in memory is
    // checked. For a valid name that the rules changed, the store must follow: "llm" with zh-Hans
    // and a ready database becomes "ecdictOffline" there too.
    const auto storedSource = DictSources::fromName(stored);
    if (storedSource && storedSource != source) // a change by the rules is written
        QCOMPARE(rig.store.value(DictionarySettingsService::sourceKey).toString(), DictSources::name(source));
}

void TestDictionarySettings::followsOfflineStatus()
{
    Rig rig;
    rig.language = std::make_unique<FakeLanguage>(u"zh-Hans"_s);
    rig.install(true);
    const auto s = rig.settings();
    QCOMPARE(s->source(), DictSource::EcdictOffline);
    // No event loop runs between this call and the checks, so the status change has to reach the
    // settings and be written within remove() itself.
    rig.localDict->remove(); // deleting moves to online
    QCOMPARE(s->source(), DictSource::EcdictOnline);
    QCOMPARE(rig.store.value(DictionarySettingsService::sourceKey).toString(), u"ecdictOnline"_s);
    rig.install(true); // a finished download moves back
    QCOMPARE(s->source(), DictSource::EcdictOffline);
    // the user's llm choice is moved back for a Chinese-speaking learner
    s->setSource(DictSource::Llm);
    // setSource() does not get the last word: the language rule turns Llm into ECDICT, and the
    // ready database then makes it offline.
    QCOMPARE(s->source(), DictSource::EcdictOffline);
}

void TestDictionarySettings::followsNativeLanguage()
{
    Rig rig;
    rig.language = std::make_unique<FakeLanguage>(u"zh-Hans"_s);
    rig.install(false);
    const auto s = rig.settings();
    QCOMPARE(s->source(), DictSource::EcdictOnline);
    // The source follows the language in both directions. Going back to zh-Hans gives online and
    // not offline, because no database is installed.
    rig.language->set(u"ja"_s);
    QCOMPARE(s->source(), DictSource::Llm);
    rig.language->set(u"zh-Hans"_s);
    QCOMPARE(s->source(), DictSource::EcdictOnline);
    // a rebinding to another language service takes over the listening
    FakeLanguage other(u"zh-Hans"_s);
    // From here on the old language object must have no effect: its change to Japanese leaves the
    // source online, and only the same change in `other` moves it to Llm.
    s->bindAvailability(&other, nullptr);
    rig.language->set(u"ja"_s);
    QCOMPARE(s->source(), DictSource::EcdictOnline);
    other.set(u"ja"_s);
    QCOMPARE(s->source(), DictSource::Llm);
}

void TestDictionarySettings::downloadStartMovesToOnline()
{
    FakeBackend backend;
    QVERIFY(backend.start());
    // The stalled reply keeps the download unfinished, which gives the test time to look at the
    // Downloading state and then cancel it.
    backend.on("GET", "/storage/apps/merlowave/dict/ecdict-v2.db.gz",
        Reply::text("x").withFault(FakeBackend::Fault::Stall));
    QTemporaryDir dir;
    KeyValueStore store;
    store.open(dir.path());
    QDir().mkpath(dir.filePath(u"dict"_s));
    // The empty file makes the dictionary Ready before the download starts, so there is an offline
    // source to move away from. The temporary QFile closes it at the end of the statement.
    QFile(dir.filePath(u"dict/ecdict-v2.db"_s)).open(QIODevice::WriteOnly);
    LocalDictService local(
        LocalDictStoreImpl::Options { dir.filePath(u"dict"_s), 5000, 5000 }, QUrl(backend.baseUrl()));
    local.onInit();
    FakeLanguage lang(u"zh-Hans"_s);
    DictionarySettingsService s(&store, &local, &lang);
    s.onInit();
    QCOMPARE(s.source(), DictSource::EcdictOffline);
    // The task runs up to its first wait right here, so the status is already Downloading in the
    // next check. An installed file does not count as ready meanwhile, and the source moves to
    // online.
    const auto run = TestSupport::startTask(local.download());
    QCOMPARE(local.status(), LocalDictStatus::Downloading);
    QCOMPARE(s.source(), DictSource::EcdictOnline);
    // Waits until the request has reached the backend, so the cancel below hits a transfer in
    // flight and not one that has yet to start.
    QTRY_COMPARE(backend.stalledCount(), 1);
    local.cancelDownload();
    QTRY_VERIFY(run->done);
    QCOMPARE(run->value, LocalDictDownloadOutcome::Cancelled);
    // the installed file was kept, so the offline source comes back
    QCOMPARE(local.status(), LocalDictStatus::Ready);
    QCOMPARE(s.source(), DictSource::EcdictOffline);
    backend.releaseStalled();
}

void TestDictionarySettings::mdictAndDefaultDictionary()
{
    Rig rig;
    rig.language = std::make_unique<FakeLanguage>(u"ja"_s);
    const auto s = rig.settings();
    QSignalSpy ids(s.get(), &DictionarySettingsService::mdictIdChanged);
    // Selecting a dictionary sets two things together, its id and the Mdict source, and writes
    // both to the store.
    s->setMdict(u"bundle-1"_s);
    QCOMPARE(s->source(), DictSource::Mdict);
    QCOMPARE(s->mdictId(), std::optional(u"bundle-1"_s));
    QCOMPARE(rig.store.value(DictionarySettingsService::mdictIdKey).toString(), u"bundle-1"_s);
    QCOMPARE(rig.store.value(DictionarySettingsService::sourceKey).toString(), u"mdict"_s);
    QCOMPARE(ids.size(), 1);
    rig.language->set(u"zh-Hans"_s);
    QCOMPARE(s->source(), DictSource::Mdict);
    // Falls back to the default for the current language: online for zh-Hans without a database
    // here, and Llm after the switch to Japanese below.
    s->useDefaultDictionary(); // the selected dictionary is gone
    QCOMPARE(s->source(), DictSource::EcdictOnline);
    rig.language->set(u"ja"_s);
    s->setMdict(u"bundle-1"_s);
    s->useDefaultDictionary();
    QCOMPARE(s->source(), DictSource::Llm);
    // read back at the next start
    const auto again = rig.settings();
    // Falling back changed only the source. The id stays stored, so a new service still knows
    // which dictionary was selected.
    QCOMPARE(again->mdictId(), std::optional(u"bundle-1"_s));
}

void TestDictionarySettings::settersWriteOnlyChanges()
{
    Rig rig;
    const auto s = rig.settings();
    // The spies are made after settings(), so writes during initialisation are not counted.
    QSignalSpy writes(&rig.store, &KeyValueStore::changed);
    QSignalSpy enhanced(s.get(), &DictionarySettingsService::ecdictEnhancedChanged);
    s->setEcdictEnhanced(true);
    s->setAutoPronounce(true);
    s->setClipboardLookup(false);
    s->setAccent(PronunciationAccent::American);
    // Each setter gets the value already in force, and none may write to the store or signal a
    // change.
    s->setSource(s->source());
    QCOMPARE(writes.size(), 0);
    QCOMPARE(enhanced.size(), 0);
    s->setEcdictEnhanced(false);
    s->setAutoPronounce(false);
    s->setClipboardLookup(true);
    s->setAccentName(u"british"_s);
    // One write for each of the four setters above; a second write by any of them would show up
    // here.
    QCOMPARE(writes.size(), 4);
    QCOMPARE(enhanced.size(), 1);
    QCOMPARE(rig.store.value(DictionarySettingsService::ecdictEnhancedKey), QJsonValue(false));
    QCOMPARE(rig.store.value(DictionarySettingsService::autoPronounceKey), QJsonValue(false));
    QCOMPARE(rig.store.value(DictionarySettingsService::clipboardLookupKey), QJsonValue(true));
    QCOMPARE(rig.store.value(DictionarySettingsService::accentKey), QJsonValue(u"british"_s));
    const auto again = rig.settings();
    QVERIFY(!again->ecdictEnhanced() && !again->autoPronounce() && again->clipboardLookup());
    QCOMPARE(again->accent(), PronunciationAccent::British);
}

void TestDictionarySettings::downloadPromptDay()
{
    Rig rig;
    const auto s = rig.settings();
    // Five minutes past midnight, so the checks below cover nearly the whole of one calendar day
    // and show that the date counts, not the hours passed.
    const QDateTime morning(QDate(2026, 3, 5), QTime(0, 5));
    QVERIFY(s->shouldPromptDownload(morning));
    s->markDownloadPromptShown(morning);
    // Month and day carry no leading zeros: 5 March is "2026-3-5". Text in another form would not
    // match the stored day.
    QCOMPARE(rig.store.value(DictionarySettingsService::promptDayKey).toString(), u"2026-3-5"_s);
    QVERIFY(!s->shouldPromptDownload(QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59))));
    QVERIFY(s->shouldPromptDownload(QDateTime(QDate(2026, 3, 6), QTime(0, 0))));
    QCOMPARE(dayOf(2026, 12, 31), u"2026-12-31"_s);
    // A number in place of the text is not taken as a day, so the prompt is due again although its
    // digits spell the same date.
    rig.store.setValue(DictionarySettingsService::promptDayKey, 20260305);
    QVERIFY(s->shouldPromptDownload(morning));
}

QTEST_GUILESS_MAIN(TestDictionarySettings)
#include "tst_dictionary_settings.moc"
