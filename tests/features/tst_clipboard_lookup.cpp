/*
 * Runs the clipboard lookup service against scripted operations, so a test decides what the
 * clipboard holds, whether reading throws, whether a lookup is already open and whether a screen
 * exists. Returning to the active state drives a check: the text is read, compared with the last
 * text seen, normalized to a word and, if it qualifies, offered as a hint whose tap opens the
 * lookup. The rig shares its fields with those operations by reference, so a test can change them
 * between two returns. Word normalization is also tested alone through a data table, and the last
 * test sends the default notice operation through the real notice queue.
 */
#include "features/clipboard_lookup/clipboard_lookup_service.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/notice_queue.h"
#include "utils/detail_query.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Needed so the enum can travel through QVariant as a test data column; without it addColumn and
// QFETCH on this type would not compile.
Q_DECLARE_METATYPE(DetailQueryStatus)

namespace {
// The service with scripted operations; records hints and opened words.
struct Rig {
    // Declared first so it is destroyed last: members go in reverse order, so the service, the
    // settings and the store are gone before their directory is removed.
    QTemporaryDir dir;
    KeyValueStore store;
    std::unique_ptr<DictionarySettingsService> settings;
    std::unique_ptr<ClipboardLookupService> service;
    std::optional<QString> clipboard;
    bool readFails = false;
    int reads = 0;
    bool lookupOpen = false;
    // Its address is the context given to the service. Resetting it destroys the object and makes
    // paneContext return null, which is how the tests play a closed screen.
    std::unique_ptr<QObject> pane = std::make_unique<QObject>();
    QStringList hints;
    std::function<void()> lastTap;
    QStringList opened;

    explicit Rig(bool offerOn = true)
    {
        store.open(dir.path());
        // Stored before the settings service is built and initialized, so the switch already has
        // the wanted value when the first resume comes.
        store.setValue(DictionarySettingsService::clipboardLookupKey, offerOn);
        settings = std::make_unique<DictionarySettingsService>(&store, nullptr, nullptr);
        settings->onInit();
        ClipboardLookupService::Operations ops;
        ops.readClipboard = [this]() -> std::optional<QString> {
            // Counted before the possible throw, so failed reads count as reads too.
            ++reads;
            if (readFails)
                throw std::runtime_error("no clipboard");
            return clipboard;
        };
        ops.paneContext = [this] { return pane.get(); };
        ops.lookupOpen = [this] { return lookupOpen; };
        ops.openLookup = [this](QObject *, const QString &word) { opened << word; };
        ops.showNotice = [this](QObject *, const QString &message, int ms, std::function<void()> onTap) {
            // A mismatch fails the test and returns from this lambda only, leaving the hint
            // unrecorded while the test body runs on.
            QCOMPARE(ms, 5000);
            hints << message;
            lastTap = std::move(onTap);
        };
        ops.hintText = [](const QString &word) -> QString { return u"Look up clipboard: "_s + word; };
        service = std::make_unique<ClipboardLookupService>(settings.get(), ops);
    }
    void resume(const std::optional<QString> &text)
    {
        clipboard = text;
        service->didChangeAppLifecycleState(Qt::ApplicationActive);
    }
};
} // namespace

class TestClipboardLookup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalize_data();
    void normalize();
    void offeredOncePerText();
    void tapOpensCardWhileContextLives();
    void nothingWhenOffOrBusy();
    void readFailureIsLogged();
    void hintThroughAppNotices();
};

void TestClipboardLookup::normalize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<DetailQueryStatus>("status");
    QTest::addColumn<QString>("word");
    QTest::newRow("comma between words") << u"Hello,  world!"_s << DetailQueryStatus::Invalid << QString();
    // The outer quotes are stripped, but the curly apostrophe inside the word must survive
    // unchanged.
    QTest::newRow("curly quotes around")
        << u"\u201cdon\u2019t\u201d"_s << DetailQueryStatus::Ok << u"don\u2019t"_s;
    QTest::newRow("hyphens") << u"state-of-the-art"_s << DetailQueryStatus::Ok << u"state-of-the-art"_s;
    // With the next row this pins the limit: 64 letters pass, 65 do not, and an over-long text
    // yields an empty word.
    QTest::newRow("65 letters") << QString(65, u'a') << DetailQueryStatus::TooLong << QString();
    QTest::newRow("64 letters") << QString(64, u'a') << DetailQueryStatus::Ok << QString(64, u'a');
    QTest::newRow("digits") << u"42"_s << DetailQueryStatus::Invalid << QString();
    // The newline becomes one plain space, and the outer blanks and the full stop are dropped,
    // leaving two words.
    QTest::newRow("line break") << u" look\nup. "_s << DetailQueryStatus::Ok << u"look up"_s;
    QTest::newRow("only punctuation") << u" ...!? "_s << DetailQueryStatus::Invalid << QString();
    // 70 characters also exceed the 64 limit, so this row fixes the precedence: a wrong script is
    // reported before the length.
    QTest::newRow("long other script is invalid")
        << QString(70, u'字') << DetailQueryStatus::Invalid << QString();
    QTest::newRow("no-break spaces") << u"\u00a0apple\u00a0"_s << DetailQueryStatus::Ok << u"apple"_s;
}

void TestClipboardLookup::normalize()
{
    QFETCH(QString, text);
    QFETCH(DetailQueryStatus, status);
    QFETCH(QString, word);
    const DetailQuery q = normalizeDetailQuery(text);
    QCOMPARE(q.status, status);
    QCOMPARE(q.word, word);
}

void TestClipboardLookup::offeredOncePerText()
{
    Rig rig;
    // The blanks matter: the hint shows the trimmed word, while lastSeen keeps the raw text, as
    // the check after the empty clipboard shows.
    rig.resume(u" serendipity "_s);
    QCOMPARE(rig.hints, QStringList { u"Look up clipboard: serendipity"_s });
    rig.resume(u" serendipity "_s); // the same word again: not offered
    QCOMPARE(rig.hints.size(), 1);
    rig.resume(u"Hello, world"_s); // remembered, not offered
    QCOMPARE(rig.hints.size(), 1);
    QCOMPARE(rig.service->lastSeen(), std::optional(u"Hello, world"_s));
    rig.resume(u" serendipity "_s); // different from the last text seen: offered again
    QCOMPARE(rig.hints.size(), 2);
    rig.resume(std::nullopt); // no text: nothing, and the memory stays
    QCOMPARE(rig.hints.size(), 2);
    QCOMPARE(rig.service->lastSeen(), std::optional(u" serendipity "_s));
    rig.service->didChangeAppLifecycleState(Qt::ApplicationInactive);
    // Five returns to active made five reads, repeated and empty ones included; going inactive
    // added none.
    QCOMPARE(rig.reads, 5);
}

void TestClipboardLookup::tapOpensCardWhileContextLives()
{
    Rig rig;
    rig.resume(u"ephemeral"_s);
    QVERIFY(rig.lastTap);
    rig.lastTap();
    QCOMPARE(rig.opened, QStringList { u"ephemeral"_s });
    rig.resume(u"fleeting"_s);
    // The tap callback outlives the context here, so it has to notice the destroyed object and
    // open nothing.
    rig.pane.reset(); // the screen went away before the tap
    rig.lastTap();
    QCOMPARE(rig.opened.size(), 1);
}

void TestClipboardLookup::nothingWhenOffOrBusy()
{
    Rig off(false);
    off.resume(u"word"_s);
    QCOMPARE(off.reads, 0); // the clipboard is not even read
    Rig busy;
    busy.lookupOpen = true;
    busy.resume(u"word"_s);
    QVERIFY(busy.hints.isEmpty());
    // The text is remembered although no hint was shown, so closing the lookup later does not
    // bring up an old offer.
    QCOMPARE(busy.service->lastSeen(), std::optional(u"word"_s));
    busy.lookupOpen = false;
    busy.resume(u"word"_s); // already considered
    QVERIFY(busy.hints.isEmpty());
    Rig noPane;
    noPane.pane.reset();
    noPane.resume(u"word"_s);
    QVERIFY(noPane.hints.isEmpty());
    // turned on later: the next return offers
    off.settings->setClipboardLookup(true);
    // The same text still counts as new, because nothing was read or remembered while the switch
    // was off.
    off.resume(u"word"_s);
    QCOMPARE(off.hints.size(), 1);
}

void TestClipboardLookup::readFailureIsLogged()
{
    Rig rig;
    rig.readFails = true;
    // Has to be registered before the read. It also acts as a check, since the test fails if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Read clipboard failed"_s));
    rig.resume(u"word"_s);
    QVERIFY(rig.hints.isEmpty());
    // A failed read stores nothing, so the text can still be offered once reading works.
    QCOMPARE(rig.service->lastSeen(), std::optional<QString>());
}

void TestClipboardLookup::hintThroughAppNotices()
{
    NoticeQueue *queue = NoticeQueue::instance();
    // The queue is a shared instance; short animations let the polling checks below finish
    // quickly.
    queue->setAnimationMs(1);
    const ClipboardLookupService::Operations ops = ClipboardLookupService::defaultOperations();
    QObject context;
    int taps = 0;
    queue->show(nullptr, u"an older notice"_s);
    ops.showNotice(&context, u"Look up clipboard: apple"_s, 5000, [&] { ++taps; });
    QTRY_COMPARE(queue->message(), u"Look up clipboard: apple"_s); // the older one gave way
    QCOMPARE(queue->pendingCount(), 0);
    queue->tap();
    QCOMPARE(taps, 1);
    QTRY_VERIFY(!queue->isActive()); // closed by the tap
    // a newer hint takes over the tap
    int older = 0;
    ops.showNotice(&context, u"first"_s, 5000, [&] { ++older; });
    ops.showNotice(&context, u"second"_s, 5000, [&] { ++taps; });
    QTRY_COMPARE(queue->message(), u"second"_s);
    queue->tap();
    // The replaced hint's callback must not run; the tap goes to the newer one alone, taking taps
    // from 1 to 2.
    QCOMPARE(older, 0);
    QCOMPARE(taps, 2);
}

QTEST_MAIN(TestClipboardLookup)
#include "tst_clipboard_lookup.moc"
