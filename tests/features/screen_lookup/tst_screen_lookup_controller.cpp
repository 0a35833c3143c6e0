/*
 * Drives the screen lookup controller through a message channel, as the panel's host would, and
 * checks the cards and calls that come back. A lookup goes from the fake host over the shared
 * messenger to the controller, which asks a scripted dictionary; the reply stays pending until the
 * test answers it by index, and then a card reaches the host. Time comes from a fake clock, and
 * sounds and dialogs are recorded by fakes. Channel traffic is queued, so events have to be
 * processed between a step and its check. Tests share no state: one that needs the controller
 * builds its own rig.
 */
#include "features/screen_lookup/screen_lookup_controller.h"

#include "app/app_binding.h"
#include "features/screen_lookup/screen_lookup_appearance.h"
#include "features/screen_lookup/screen_lookup_entry_points.h"
#include "screen_lookup_state.h"
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "services/storage/key_value_store.h"
#include "services/tts/word_pronouncer.h"
#include "shell/theme/app_theme.h"
#include "support/fake_screen_lookup_host.h"
#include "support/fake_ticker.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using History = QList<ScreenLookupController::HistoryItem>;

namespace {

class FakeLanguage : public NativeLanguageSource {
public:
    std::optional<QString> nativeLanguage() const override { return u"zh-Hans"_s; }
};

// A lookup answer the test gives when it chooses to.
struct Pending {
    // Finishing the promise says just that the test has decided; what it decided is in the two
    // fields below, which therefore have to be set first.
    QPromise<void> promise;
    std::optional<DictEntry> entry;
    std::optional<DictErrorKind> error;
};

// Records each lookup and holds it open until the test answers. The index passed to answer() and
// fail() is the position in calls, counted from 0, and retries, related words and steps back take
// a place too. In relatedWordsAndBack, run is call 0 and ran is call 1.
class ScriptedQuery : public DictQuery {
public:
    struct Call {
        QString word;
        DictSource source;
        bool exact;
        // Shared between this list and the suspended lookup, so the reply stays alive whichever of
        // the two lets go first.
        std::shared_ptr<Pending> reply;
    };
    QList<Call> calls;
    using DictQuery::DictQuery;

    QCoro::Task<DictEntry> lookup(QString word, DictSource source, bool, bool exact) override
    {
        auto reply = std::make_shared<Pending>();
        reply->promise.start();
        // Recorded before the co_await, so a test can inspect a call while it is still waiting.
        calls.append({ word, source, exact, reply });
        co_await reply->promise.future();
        if (reply->error)
            throw DictLookupException(*reply->error);
        if (!reply->entry)
            throw std::runtime_error("connection lost");
        DictEntry entry = *reply->entry;
        co_return entry;
    }
    // The entry is stored before finish(), because the resumed lookup reads it. The lookup goes on
    // when events are processed, which is why the tests call settle() after an answer.
    void answer(int i, DictEntry e)
    {
        calls[i].reply->entry = std::move(e);
        calls[i].reply->promise.finish();
    }
    // A minimal entry, marked as coming from the online dictionary whatever source the call asked
    // for. Its word is what the card then shows, so it may differ from the word looked up: Hello
    // is answered with hello.
    void answer(int i, const QString &word)
    {
        DictEntry e;
        e.word = word;
        e.source = DictSource::EcdictOnline;
        answer(i, e);
    }
    void fail(int i, DictErrorKind kind)
    {
        calls[i].reply->error = kind;
        calls[i].reply->promise.finish();
    }
};

// Finishes each request at once and keeps what was asked. An empty spoken list therefore means
// that the controller asked for no word.
class RecordingPronouncer : public WordPronouncer {
public:
    QStringList spoken; // "word" or "word/british"
    QStringList examples;
    int stops = 0;
    QCoro::Task<> speakWord(
        QString word, std::optional<PronunciationAccent> accent, std::optional<QString>, qint64) override
    {
        spoken << (accent ? word + u'/' + PronunciationAccents::name(*accent) : word);
        co_return;
    }
    QCoro::Task<> speakExample(QString text, std::optional<QString>, std::optional<QString> clip) override
    {
        examples << text + u'|' + clip.value_or(QString());
        co_return;
    }
    QCoro::Task<> stop() override
    {
        ++stops;
        co_return;
    }
};

// MDict sounds answer as scripted; resources come from the real store.
class ScriptedMdict : public MdictService {
public:
    // Taken from the front, one per playAudio call; once the list is empty a sound counts as not
    // played. With { false, true } the first sound fails, the second plays and a third would fail.
    QList<bool> results;
    QStringList played;
    int stops = 0;
    explicit ScriptedMdict(FileMdictStore *store)
        : MdictService(store, nullptr)
    { }
    QCoro::Task<bool> playAudio(MdictBundle, QString reference) override
    {
        played << reference;
        const bool ok = results.isEmpty() ? false : results.takeFirst();
        co_return ok;
    }
    QCoro::Task<> stopAudio() override
    {
        ++stops;
        co_return;
    }
};

// The issue dialog, answered by the test.
class Dialog : public QObject {
    Q_OBJECT
public:
    // The issue's key goes in when the dialog opens, before an answer, so the size counts dialogs
    // opened and not dialogs closed.
    QStringList shown;
    // Wakes a dialog that is waiting. A signal isn't kept, so an answer given before the dialog
    // opens is lost.
    void answer(bool change) { Q_EMIT answered(change); }
    ScreenLookupController::IssueDialog fn()
    {
        // The lambda is no coroutine itself; it calls the static show(), whose frame holds its own
        // copies of the pointer and the issue. The suspended dialog thus depends on the Dialog
        // object but not on the lambda's lifetime.
        return [this](ScreenLookupIssue issue) -> QCoro::Task<bool> { return show(this, issue); };
    }
    static QCoro::Task<bool> show(Dialog *self, ScreenLookupIssue issue)
    {
        self->shown << issue.key();
        const bool change = co_await qCoro(self, &Dialog::answered);
        co_return change;
    }
Q_SIGNALS:
    void answered(bool change);
};

// An entry whose html links one sound, run.mp3, whatever the word. Its bundle leaves
// definitionLanguage unset, while the rig's stored bundle with the same id sets it, and
// mdictPageEvents uses that difference to see which of the two reaches the page.
DictEntry mdictEntry(const QString &word, bool hasAudio = false)
{
    DictEntry e;
    e.word = word;
    e.source = DictSource::Mdict;
    auto m = std::make_shared<MdictEntry>();
    m->bundle = MdictBundle { u"b1"_s, u"v1"_s, u"One"_s, QString(), { u"css/style.css"_s } };
    m->headword = word;
    m->html = u"<a href=\"sound://run.mp3\">say</a>"_s;
    m->hasAudio = hasAudio;
    e.mdict = m;
    return e;
}

// The fakes and services the controller is given live here as members. The controller is declared
// last and so destroyed first, while the objects it points to still exist. Keep it last when
// adding members.
struct Rig {
    QTemporaryDir dir;
    KeyValueStore kv;
    FakeLanguage language;
    std::unique_ptr<DictionarySettingsService> dictSettings;
    ScriptedQuery query { nullptr, &language, nullptr, nullptr };
    RecordingPronouncer pronouncer;
    std::unique_ptr<FileMdictStore> store;
    std::unique_ptr<ScriptedMdict> mdict;
    SignedInFlag signedIn { true };
    std::unique_ptr<ScreenLookupSettings> settings;
    ChannelMessenger messenger;
    // Host and platform sit on the same messenger: what one sends over the channel the other
    // receives.
    FakeScreenLookupHost host { &messenger };
    MethodChannelScreenLookupPlatform platform { &messenger, ChannelNames::screenLookup };
    FakeClock clock;
    FakeTicker *ticker = nullptr;
    Dialog dialog;
    // Read through a callback at the time of use, as is minor, so a test can change either in the
    // middle of its run.
    bool playing = false;
    bool minor = false;
    int settingsOpened = 0;
    int scriptLoads = 0;
    int pageBuilds = 0;
    bool pageFails = false;
    QList<ScreenLookupController::MdictPageRequest> pageRequests;
    std::unique_ptr<ScreenLookupController> controller;

    // Settings and the sign-in flag get their values before the controller exists, so it starts in
    // the state under test. The closing settle() lets the start-up messages, such as the first
    // configure, arrive before the test begins.
    explicit Rig(bool enabled = true, bool signedInAtStart = true)
    {
        kv.open(dir.path());
        dictSettings = std::make_unique<DictionarySettingsService>(&kv, nullptr, &language);
        dictSettings->onInit();
        const QString root = dir.filePath(u"mdict"_s);
        // A folder v1 with a style sheet matches the bundle saved below. The sheet has an @import
        // line and a relative image address, both of which mdictResources expects to find changed
        // in the answer.
        QDir().mkpath(root + u"/v1/css"_s);
        QFile css(root + u"/v1/css/style.css"_s);
        css.open(QIODevice::WriteOnly);
        css.write("@import 'x.css';\nbody { background: url('bg.png') }");
        css.close();
        store = std::make_unique<FileMdictStore>(root);
        MdictBundle b1 { u"b1"_s, u"v1"_s, u"One"_s, QString(), { u"css/style.css"_s } };
        b1.definitionLanguage = DefinitionLanguage::original;
        store->save({ b1 });
        mdict = std::make_unique<ScriptedMdict>(store.get());
        signedIn.set(signedInAtStart);
        settings = std::make_unique<ScreenLookupSettings>(&kv);
        settings->setEnabled(enabled);

        ScreenLookupController::Options options;
        options.pronouncer = &pronouncer;
        options.clock = &clock;
        options.makeTicker = [this]() -> Ticker * { return ticker = new FakeTicker(&clock); };
        options.issueDialog = dialog.fn();
        options.translate
            = { [](const QString &key, const QVariantMap &params) -> QString {
                   return params.isEmpty() ? key : key + u'(' + params.value(u"app"_s).toString() + u')';
               },
                  {} };
        options.glimraHost = u"https://files.example"_s;
        options.interactionScript = [this]() -> std::optional<QString> {
            ++scriptLoads;
            return u"report();"_s;
        };
        options.mdictPage
            = [this](const ScreenLookupController::MdictPageRequest &r) -> std::optional<QString> {
            // Counted and recorded before the throw, so a page that fails is still seen as asked
            // for. The darkness goes into the html, which lets a test tell a rebuilt page from the
            // old one.
            ++pageBuilds;
            pageRequests << r;
            if (pageFails)
                throw std::runtime_error("no page");
            return u"<page dark="_s + (r.dark ? u"1"_s : u"0"_s) + u'>' + r.entry.html + u"</page>"_s;
        };
        // Changes of the real application state stay out; backgroundWaitsForTheForeground calls
        // didChangeAppLifecycleState by hand.
        options.watchLifecycle = false;
        controller = std::make_unique<ScreenLookupController>(
            dictSettings.get(), [this] { return playing; }, &signedIn, mdict.get(), [this] { return minor; },
            [this] { ++settingsOpened; }, &platform, &query, settings.get(), std::move(options));
        controller->onInit();
        settle();
    }
    // Lets queued calls and replies go both ways.
    static void settle()
    {
        // One pass isn't enough, since a handled message may queue a reply and that reply a
        // further call. The loop does not wait for real time; tests that need time to pass advance
        // the ticker.
        for (int i = 0; i < 60; ++i)
            QCoreApplication::processEvents();
    }
    void lookup(const QString &word)
    {
        host.lookup(word);
        settle();
    }
    void call(const QString &method, const QVariantMap &arguments = {})
    {
        host.call(method, arguments);
        settle();
    }
    // One "word:status" text per card, in the order sent since the last host.clear().
    QStringList statuses() const
    {
        QStringList out;
        for (const QVariantMap &r : host.renders())
            out << r.value(u"word"_s).toString() + u':' + r.value(u"status"_s).toString();
        return out;
    }
};

} // namespace

class TestScreenLookupController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- the panel's lookup ---

    void lookupShowsLoadingThenTheEntry()
    {
        Rig r;
        r.host.clear();
        r.lookup(u"Hello"_s);
        QCOMPARE(r.statuses(), QStringList { u"Hello:loading"_s });
        QCOMPARE(r.query.calls.size(), 1);
        QCOMPARE(r.query.calls[0].word, u"Hello"_s);
        QCOMPARE(r.query.calls[0].source, DictSource::EcdictOnline);
        QVERIFY(!r.query.calls[0].exact);
        r.query.answer(0, u"hello"_s);
        Rig::settle();
        // The loading card shows the word as it was asked for, the entry card the word as the
        // dictionary spells it. The pronouncer gets the second.
        QCOMPARE(r.statuses(), QStringList({ u"Hello:loading"_s, u"hello:entry"_s }));
        QCOMPARE(r.host.lastRender().value(u"canGoBack"_s), QVariant(false));
        QCOMPARE(r.pronouncer.spoken, QStringList { u"hello"_s });
        QVERIFY(!r.controller->loading());
    }

    void lookupNeedsActive_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("switched off") << false << true;
        QTest::newRow("signed out") << true << false;
    }
    // Either condition alone is enough to stop the panel. The host is still told so by a configure
    // with active false, but no health request is sent and a lookup produces neither a dictionary
    // call nor a card.
    void lookupNeedsActive()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, signedIn);
        Rig r(enabled, signedIn);
        QVERIFY(!r.controller->active());
        QCOMPARE(r.host.arguments(u"configure"_s).last().toMap().value(u"active"_s), QVariant(false));
        QCOMPARE(r.host.count(u"health"_s), 0);
        r.lookup(u"word"_s);
        QVERIFY(r.query.calls.isEmpty());
        QCOMPARE(r.host.count(u"render"_s), 0);
        QVERIFY(!r.controller->issue()); // no accessibility issue while inactive
    }

    // Both lookups are open when the first answer arrives, late. It must give no card and no
    // sound, or the panel would show first while the user waits for second.
    void newerLookupWins()
    {
        Rig r;
        r.lookup(u"first"_s);
        r.lookup(u"second"_s);
        r.query.answer(0, u"first"_s);
        Rig::settle();
        r.query.answer(1, u"second"_s);
        Rig::settle();
        QCOMPARE(r.statuses(), QStringList({ u"first:loading"_s, u"second:loading"_s, u"second:entry"_s }));
        QCOMPARE(r.pronouncer.spoken, QStringList { u"second"_s });
    }

    void dismissedMidFetchSendsNoCard()
    {
        Rig r;
        r.lookup(u"water"_s);
        QCOMPARE(r.host.count(u"render"_s), 1);
        r.call(u"dismissed"_s);
        QVERIFY(!r.controller->word());
        r.query.answer(0, u"water"_s);
        Rig::settle();
        QCOMPARE(r.host.count(u"render"_s), 1);
        QVERIFY(!r.controller->entry());
        QVERIFY(r.pronouncer.spoken.isEmpty());
        r.call(u"back"_s); // nothing to go back to
        QCOMPARE(r.query.calls.size(), 1);
    }

    // A related word pushes the word being left, with its exact flag, and back pops it. The
    // history runs from empty to run, then run and ran, and two steps back empty it again. Back
    // works while a lookup is still open: sprint and the second ran get no answer here.
    void relatedWordsAndBack()
    {
        Rig r;
        r.lookup(u"run"_s);
        r.query.answer(0, u"run"_s);
        Rig::settle();
        // Surrounding blanks and letter case are ignored in the comparison, so this is run again
        // and starts nothing. A blank word and a value that isn't text are dropped too.
        r.call(u"related"_s, { { u"word"_s, u" RUN "_s } }); // the same word
        r.call(u"related"_s, { { u"word"_s, u"  "_s } });
        r.call(u"related"_s, { { u"word"_s, 42 } });
        QCOMPARE(r.query.calls.size(), 1);
        r.call(u"related"_s, { { u"word"_s, u" ran "_s } });
        QCOMPARE(r.query.calls.size(), 2);
        QCOMPARE(r.query.calls[1].word, u"ran"_s);
        QVERIFY(r.query.calls[1].exact);
        QCOMPARE(r.controller->history(), History({ { u"run"_s, false } }));
        r.query.answer(1, u"ran"_s);
        Rig::settle();
        QCOMPARE(r.host.lastRender().value(u"canGoBack"_s), QVariant(true));
        r.call(u"related"_s, { { u"word"_s, u"sprint"_s } });
        QCOMPARE(r.controller->history(), History({ { u"run"_s, false }, { u"ran"_s, true } }));
        r.call(u"back"_s);
        QCOMPARE(r.query.calls.last().word, u"ran"_s);
        QVERIFY(r.query.calls.last().exact);
        r.call(u"back"_s);
        QCOMPARE(r.query.calls.last().word, u"run"_s);
        QVERIFY(!r.query.calls.last().exact); // the flag it had
        QVERIFY(r.controller->history().isEmpty());
        QCOMPARE(r.host.lastRender().value(u"canGoBack"_s), QVariant(false));
        const qsizetype calls = r.query.calls.size();
        r.call(u"back"_s);
        QCOMPARE(r.query.calls.size(), calls);
        r.lookup(u"new"_s); // a new lookup forgets the history
        QVERIFY(r.controller->history().isEmpty());
    }

    void errorActions()
    {
        Rig r;
        r.lookup(u"xyz"_s);
        r.query.fail(0, DictErrorKind::LocalMiss);
        Rig::settle();
        const QVariantMap error = r.host.lastRender().value(u"error"_s).toMap();
        QCOMPARE(r.host.lastRender().value(u"status"_s).toString(), u"error"_s);
        QCOMPARE(error.value(u"action"_s).toString(), u"llm"_s);
        r.call(u"action"_s, { { u"action"_s, u"llm"_s } });
        QCOMPARE(r.query.calls.last().source, DictSource::Llm);
        r.query.fail(1, DictErrorKind::Generic);
        Rig::settle();
        r.call(u"action"_s, { { u"action"_s, u"retry"_s } });
        QCOMPARE(r.query.calls.size(), 3);
        QCOMPARE(r.query.calls.last().source, DictSource::Llm); // a retry stays with the AI lexicon
        r.call(u"action"_s); // no action: a retry
        QCOMPARE(r.query.calls.size(), 4);
        QCOMPARE(r.query.calls.last().word, u"xyz"_s);
        r.lookup(u"abc"_s);
        QCOMPARE(r.query.calls.last().source, DictSource::EcdictOnline); // a new word: the configured source

        r.host.clear();
        r.call(u"action"_s, { { u"action"_s, u"settings"_s } });
        // The panel closes before the main window comes up. The settings are opened once, and the
        // lookup is over, so the controller holds no word.
        QCOMPARE(r.host.methods(), QStringList({ u"closePanel"_s, u"showMainWindow"_s }));
        QCOMPARE(r.settingsOpened, 1);
        QVERIFY(!r.controller->word());
    }

    void settingsStayShutWhenThePanelFails()
    {
        Rig r;
        r.lookup(u"run"_s);
        // With closePanel failing, the steps after it are not taken: no main window and no
        // settings.
        r.host.failing.insert(u"closePanel"_s);
        r.call(u"openSettings"_s);
        QCOMPARE(r.settingsOpened, 0);
        QCOMPARE(r.host.count(u"showMainWindow"_s), 0);
        QVERIFY(!r.controller->word()); // the lookup ended first
    }

    // Of the names tried here, british and american are passed on as accents. Another name or a
    // value that isn't text does not block the request: the word is spoken without an accent.
    void speak_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("no accent") << QVariantMap() << u"run"_s;
        QTest::newRow("british") << QVariantMap { { u"accent"_s, u"british"_s } } << u"run/british"_s;
        QTest::newRow("american") << QVariantMap { { u"accent"_s, u"american"_s } } << u"run/american"_s;
        QTest::newRow("another name") << QVariantMap { { u"accent"_s, u"scottish"_s } } << u"run"_s;
        QTest::newRow("not a text") << QVariantMap { { u"accent"_s, 1 } } << u"run"_s;
    }
    void speak()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, spoken);
        Rig r;
        r.dictSettings->setAutoPronounce(false);
        r.lookup(u"run"_s);
        r.query.answer(0, u"run"_s);
        Rig::settle();
        // Taken after the lookup, since it is the increase that counts: stops made earlier don't
        // satisfy the check below.
        const int stops = r.mdict->stops;
        r.call(u"speak"_s, arguments);
        QCOMPARE(r.pronouncer.spoken, QStringList { spoken });
        QVERIFY(r.mdict->stops > stops); // MDict sound stops first
    }

    void speakExample_data()
    {
        QTest::addColumn<QVariant>("index");
        QTest::addColumn<QStringList>("spoken");
        QTest::newRow("first") << QVariant(0) << QStringList { u"I ran.|ex"_s };
        QTest::newRow("second, 64-bit") << QVariant(qint64(1)) << QStringList { u"He ran.|"_s };
        QTest::newRow("negative") << QVariant(-1) << QStringList();
        QTest::newRow("beyond") << QVariant(2) << QStringList();
        // 1 << 40 is 1099511627776, whose low 32 bits are 0. A range check made after cutting it
        // to an int would take it for index 0 and speak the first example.
        QTest::newRow("huge") << QVariant(qint64(1) << 40) << QStringList();
        // Text and reals are refused even where they would convert to 0, so the index has to
        // arrive as a whole number.
        QTest::newRow("as text") << QVariant(u"0"_s) << QStringList();
        QTest::newRow("as a real") << QVariant(0.0) << QStringList();
    }
    void speakExample()
    {
        QFETCH(QVariant, index);
        QFETCH(QStringList, spoken);
        Rig r;
        r.lookup(u"ran"_s);
        DictEntry e;
        e.word = u"ran"_s;
        e.examples = { { u"I ran."_s, std::nullopt, u"ex"_s }, { u"He ran."_s, std::nullopt, std::nullopt } };
        r.query.answer(0, e);
        Rig::settle();
        r.call(u"speakExample"_s, { { u"index"_s, index } });
        QCOMPARE(r.pronouncer.examples, spoken);
    }

    // Follows one memory, the last word spoken. A word is spoken by itself when its entry arrives,
    // unless podcast audio plays, the setting is off or it equals that last word. The list grows
    // from walk to walk, walked, walk and then a fourth word, walk again; jog adds nothing.
    void automaticPronunciation()
    {
        Rig r;
        r.playing = true; // podcast audio: the panel stays quiet
        r.lookup(u"walk"_s);
        r.query.answer(0, u"walk"_s);
        Rig::settle();
        QVERIFY(r.pronouncer.spoken.isEmpty());
        r.call(u"speak"_s); // on request it speaks, and that counts as the last word spoken
        QCOMPARE(r.pronouncer.spoken, QStringList { u"walk"_s });
        r.playing = false;
        r.call(u"action"_s, { { u"action"_s, u"retry"_s } });
        r.query.answer(1, u"walk"_s);
        Rig::settle();
        QCOMPARE(r.pronouncer.spoken, QStringList { u"walk"_s });
        r.call(u"related"_s, { { u"word"_s, u"walked"_s } });
        r.query.answer(2, u"walked"_s);
        Rig::settle();
        r.call(u"back"_s);
        r.query.answer(3, u"walk"_s);
        Rig::settle();
        QCOMPARE(r.pronouncer.spoken, QStringList({ u"walk"_s, u"walked"_s, u"walk"_s }));
        r.lookup(u"walk"_s); // a new lookup forgets the last word
        r.query.answer(4, u"walk"_s);
        Rig::settle();
        QCOMPARE(r.pronouncer.spoken.size(), 4);
        r.dictSettings->setAutoPronounce(false);
        r.lookup(u"jog"_s);
        r.query.answer(5, u"jog"_s);
        Rig::settle();
        QCOMPARE(r.pronouncer.spoken.size(), 4);
    }

    void mdictSoundsBeforeSpeech()
    {
        Rig r;
        // The first sound fails and the second plays, so speech isn't needed. That uses up the
        // list, and the sound of walk then fails by default.
        r.mdict->results = { false, true };
        r.lookup(u"run"_s);
        DictEntry e = mdictEntry(u"run"_s, true);
        e.mdict = std::make_shared<MdictEntry>(MdictEntry { e.mdict->bundle, u"run"_s,
            u"<a href=\"sound://a.mp3\">a</a><a href=\"sound://b.mp3\">b</a>"_s, true });
        r.query.answer(0, e);
        Rig::settle();
        QCOMPARE(r.mdict->played, QStringList({ u"sound://a.mp3"_s, u"sound://b.mp3"_s }));
        QVERIFY(r.pronouncer.spoken.isEmpty());
        r.mdict->played.clear();
        r.lookup(u"walk"_s); // no sound plays: the pronouncer speaks
        DictEntry w = mdictEntry(u"walk"_s, true);
        r.query.answer(1, w);
        Rig::settle();
        QCOMPARE(r.mdict->played, QStringList { u"sound://run.mp3"_s });
        QCOMPARE(r.pronouncer.spoken, QStringList { u"walk"_s });
    }

    // --- the MDict page in the panel ---

    void mdictPageEvents()
    {
        Rig r;
        r.lookup(u"run"_s);
        r.query.answer(0, mdictEntry(u"run"_s));
        Rig::settle();
        QVariantMap card = r.host.lastRender();
        QCOMPARE(card.value(u"mdict"_s).toMap().value(u"html"_s).toString(),
            u"<page dark=0><a href=\"sound://run.mp3\">say</a></page>"_s);
        QCOMPARE(r.pageBuilds, 1);
        QCOMPARE(r.pageRequests[0].script, u"report();"_s);
        QCOMPARE(r.pageRequests[0].accent, u"american"_s);
        QCOMPARE(
            r.pageRequests[0].bundle.definitionLanguage, DefinitionLanguage::original); // the listed bundle

        const int renders = r.host.count(u"render"_s);
        r.call(u"mdict"_s, { { u"event"_s, u"missing"_s }, { u"value"_s, true } });
        r.call(u"mdict"_s, { { u"event"_s, u"missing"_s }, { u"value"_s, true } });
        // The second report changes nothing, so the two give one new card.
        QCOMPARE(r.host.count(u"render"_s), renders + 1);
        QVERIFY(r.host.lastRender().value(u"mdict"_s).toMap().contains(u"missing"_s));
        QCOMPARE(r.pageBuilds, 1); // the page is not rebuilt for it

        // Three values that start no lookup: a text of 501 characters, one that ends in a broken
        // percent escape (%A lacks a digit) and a number.
        r.call(u"mdict"_s, { { u"event"_s, u"lookup"_s }, { u"value"_s, QString(501, u'a') } });
        r.call(u"mdict"_s, { { u"event"_s, u"lookup"_s }, { u"value"_s, u"%E0%A4%A"_s } });
        r.call(u"mdict"_s, { { u"event"_s, u"lookup"_s }, { u"value"_s, 7 } });
        QCOMPARE(r.query.calls.size(), 1);
        // %23 decodes to #, and the part from there on is cut off: sprint#noun becomes sprint.
        r.call(u"mdict"_s, { { u"event"_s, u"lookup"_s }, { u"value"_s, u"sprint%23noun"_s } });
        QCOMPARE(r.query.calls.size(), 2);
        QCOMPARE(r.query.calls[1].word, u"sprint"_s);
        QVERIFY(r.query.calls[1].exact);
        QCOMPARE(r.controller->history(), History({ { u"run"_s, false } }));
        r.query.answer(1, u"sprint"_s);
        Rig::settle();
        QVERIFY(!r.host.lastRender().contains(u"mdict"_s));
        r.call(u"mdict"_s, { { u"event"_s, u"missing"_s }, { u"value"_s, true } }); // no MDict entry now
        QVERIFY(!r.controller->resourceMissing());
    }

    void mdictSoundTapped()
    {
        Rig r;
        r.dictSettings->setAutoPronounce(false);
        r.lookup(u"run"_s);
        r.query.answer(0, mdictEntry(u"run"_s, true));
        Rig::settle();
        const int stops = r.pronouncer.stops;
        const int renders = r.host.count(u"render"_s);
        // One sound may play. The list is empty by the time gone.mp3 is asked for, which therefore
        // fails and marks the page as missing something.
        r.mdict->results = { true };
        r.call(u"mdict"_s, { { u"event"_s, u"audio"_s }, { u"value"_s, u"sound://run.mp3"_s } });
        QCOMPARE(r.mdict->played, QStringList { u"sound://run.mp3"_s });
        // Speech is stopped for the tapped sound, the reverse of speak(), where the MDict sound
        // gives way.
        QVERIFY(r.pronouncer.stops > stops);
        QCOMPARE(r.host.count(u"render"_s), renders);
        // An address without the sound scheme isn't handed to the player, and it brings no new
        // card.
        r.call(u"mdict"_s, { { u"event"_s, u"audio"_s }, { u"value"_s, u"https://x.org/a.mp3"_s } });
        QCOMPARE(r.mdict->played.size(), 1);
        r.call(
            u"mdict"_s, { { u"event"_s, u"audio"_s }, { u"value"_s, u"sound://gone.mp3"_s } }); // not played
        QCOMPARE(r.host.count(u"render"_s), renders + 1);
        QVERIFY(r.host.lastRender().value(u"mdict"_s).toMap().contains(u"missing"_s));
    }

    // An address goes to the host if its scheme is http or https, it names a host and minor mode
    // is off. The "no host" row has three slashes in a row, which leave the host part empty.
    void externalLinks_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("minorMode");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QVariant(u"https://example.org/w?q=1"_s) << false << true;
        QTest::newRow("http") << QVariant(u"http://example.org/"_s) << false << true;
        QTest::newRow("mailto") << QVariant(u"mailto:a@example.org"_s) << false << false;
        QTest::newRow("no host") << QVariant(u"https:///path"_s) << false << false;
        QTest::newRow("javascript") << QVariant(u"javascript:alert(1)"_s) << false << false;
        QTest::newRow("not a text") << QVariant(5) << false << false;
        QTest::newRow("minor mode") << QVariant(u"https://example.org/"_s) << true << false;
    }
    void externalLinks()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, minorMode);
        QFETCH(bool, opened);
        Rig r;
        r.minor = minorMode;
        r.lookup(u"run"_s);
        r.query.answer(0, mdictEntry(u"run"_s));
        Rig::settle();
        r.call(u"mdict"_s, { { u"event"_s, u"external"_s }, { u"value"_s, value } });
        QCOMPARE(r.host.arguments(u"openUrl"_s), opened ? QList<QVariant> { value } : QList<QVariant>());
    }

    void mdictResources()
    {
        Rig r;
        // Asks as the page would and hands back the direct answer; an invalid QVariant means the
        // resource is not served.
        const auto resource = [&r](const QVariant &url) {
            return r.host.call(u"mdictResource"_s, QVariantMap { { u"url"_s, url } }).value;
        };
        QCOMPARE(resource(u"mdict-resource://b1/css/style.css"_s), QVariant()); // no lookup yet
        r.lookup(u"run"_s);
        r.query.answer(0, mdictEntry(u"run"_s));
        Rig::settle();
        const QVariantMap css = resource(u"mdict-resource://b1/css/style.css"_s).toMap();
        QCOMPARE(css.value(u"mimeType"_s), QVariant(u"text/css"_s));
        QCOMPARE(css.value(u"data"_s).typeId(), QMetaType::QByteArray);
        // The @import line is gone, with its newline left behind. The image address is resolved
        // against the sheet's own folder and made a bundle address: bg.png becomes css/bg.png in
        // bundle b1.
        QCOMPARE(css.value(u"data"_s).toByteArray(),
            QByteArray("\nbody { background: url(\"mdict-resource://b1/css/bg.png\") }"));
        QCOMPARE(resource(u"mdict-resource://b1/"_s), QVariant()); // the document travels in the card
        QCOMPARE(resource(u"mdict-resource://b2/css/style.css"_s), QVariant()); // another bundle
        // %2F decodes to a slash, so this path would climb two folders up, out of the bundle's
        // own. It gets no answer, as does a file that isn't there.
        QCOMPARE(resource(u"mdict-resource://b1/..%2F..%2Fsecret.txt"_s), QVariant());
        QCOMPARE(resource(u"mdict-resource://b1/none.png"_s), QVariant());
        QCOMPARE(resource(12), QVariant());
    }

    // The page depends on light or dark; other colours reach the panel through setAppearance. The
    // build count stays at 1 for the light colours and goes to 2 for the dark ones.
    void pageRebuiltOnlyForDarkness()
    {
        Rig r;
        r.lookup(u"run"_s);
        r.query.answer(0, mdictEntry(u"run"_s));
        Rig::settle();
        QCOMPARE(r.pageBuilds, 1);
        AppThemeData light = AppTheme::forPalette(AppPalette::coral, Brightness::light, QLocale());
        const Translator none;
        updateAppearance(r, PanelAppearance::build(light, none), false);
        QCOMPARE(r.pageBuilds, 1); // colours alone: the card again, the page as it was
        QCOMPARE(r.host.count(u"setAppearance"_s), 1);
        AppThemeData dark = AppTheme::forPalette(AppPalette::coral, Brightness::dark, QLocale());
        updateAppearance(r, PanelAppearance::build(dark, none), true);
        QCOMPARE(r.pageBuilds, 2);
        QVERIFY(r.host.lastRender()
                    .value(u"mdict"_s)
                    .toMap()
                    .value(u"html"_s)
                    .toString()
                    .startsWith(u"<page dark=1>"_s));
        QCOMPARE(r.scriptLoads, 1); // the script is read once
        r.call(u"dismissed"_s);
        const int renders = r.host.count(u"render"_s);
        updateAppearance(r, PanelAppearance::build(light, none), false);
        QCOMPARE(r.host.count(u"render"_s), renders); // no lookup: no card
    }

    // The builder throws, and the card falls back to the plain entry with its senses and no mdict
    // part.
    void pageThatFailsShowsTheEntry()
    {
        Rig r;
        r.pageFails = true;
        r.lookup(u"run"_s);
        r.query.answer(0, mdictEntry(u"run"_s));
        Rig::settle();
        const QVariantMap card = r.host.lastRender();
        QCOMPARE(card.value(u"status"_s).toString(), u"entry"_s);
        QCOMPARE(card.value(u"word"_s).toString(), u"run"_s);
        QVERIFY(!card.contains(u"mdict"_s));
        QVERIFY(card.contains(u"senses"_s));
    }

    // --- configuration, health, permissions and issues ---

    void configureAnswers_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<HotkeyStatus>("status");
        QTest::addColumn<QString>("issue");
        QTest::newRow("ok") << QVariant(u"ok"_s) << false << HotkeyStatus::Ok << QString();
        QTest::newRow("conflict") << QVariant(u"conflict"_s) << false << HotkeyStatus::Conflict
                                  << u"conflict:"_s;
        QTest::newRow("restricted") << QVariant(u"restricted"_s) << false << HotkeyStatus::Restricted
                                    << u"restricted:"_s;
        QTest::newRow("taken: counts as ok")
            << QVariant(u"taken"_s) << false << HotkeyStatus::Ok << QString();
        QTest::newRow("a failure keeps the last status")
            << QVariant(u"ok"_s) << true << HotkeyStatus::Conflict << u"conflict:"_s;
    }
    void configureAnswers()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, fails);
        QFETCH(HotkeyStatus, status);
        QFETCH(QString, issue);
        Rig r;
        // Each row starts from Conflict, so a row expecting Ok shows that the status was replaced
        // and the failing row that it was kept.
        r.host.replies.insert(u"configure"_s, u"conflict"_s);
        r.settings->setHotkey(ScreenLookupHotkey::tap(ModifierTapKey::MetaRight));
        Rig::settle();
        QCOMPARE(r.controller->hotkeyStatus(), HotkeyStatus::Conflict);
        r.host.replies.insert(u"configure"_s, reply);
        if (fails)
            r.host.failing.insert(u"configure"_s);
        // Changing another setting is enough to send configure again. The message carries the
        // hotkey set earlier as well as the new value.
        r.settings->setEnhanced(true);
        Rig::settle();
        const QVariantMap sent = r.host.arguments(u"configure"_s).last().toMap();
        QCOMPARE(sent.value(u"enhanced"_s), QVariant(true));
        QCOMPARE(sent.value(u"hotkey"_s).toMap().value(u"tapKey"_s), QVariant(u"metaRight"_s));
        QCOMPARE(r.controller->hotkeyStatus(), status);
        QCOMPARE(r.controller->issue() ? r.controller->issue()->key() : QString(), issue);
    }

    void signingOutConfiguresInactive()
    {
        Rig r;
        r.lookup(u"run"_s);
        QVERIFY(r.host.panelVisible);
        r.host.clear();
        r.signedIn.set(false);
        Rig::settle();
        QCOMPARE(r.host.arguments(u"configure"_s).value(0).toMap().value(u"active"_s), QVariant(false));
        QVERIFY(!r.controller->word()); // the host dismissed the panel
        // Health goes back to its default on sign-out, so old readings don't carry over.
        QCOMPARE(r.controller->health(), HotkeyHealth {});
        r.signedIn.set(true);
        Rig::settle();
        QCOMPARE(r.host.arguments(u"configure"_s).last().toMap().value(u"active"_s), QVariant(true));
    }

    void healthEveryFiveSeconds()
    {
        Rig r;
        QCOMPARE(r.ticker->intervalMs(), ScreenLookupController::healthIntervalMs);
        const int before = r.host.count(u"health"_s);
        // One request each 5 s: 15'000 ms give 3.
        r.ticker->advance(15'000);
        Rig::settle();
        QCOMPARE(r.host.count(u"health"_s), before + 3);
        r.settings->setEnabled(false);
        Rig::settle();
        const int off = r.host.count(u"health"_s);
        r.ticker->advance(10'000);
        Rig::settle();
        QCOMPARE(r.host.count(u"health"_s), off); // not asked while inactive
    }

    void secureInputMustLast()
    {
        Rig r;
        r.host.replies.insert(u"health"_s, FakeScreenLookupHost::healthReply(u"Terminal"_s, false));
        // The first reply that names Terminal, at 5 s, starts the count. After 25 s more nothing
        // is reported; after another 5 s, 30 s in all, it is.
        r.ticker->advance(5'000);
        Rig::settle();
        r.ticker->advance(25'000); // seen for 25 s
        Rig::settle();
        QVERIFY(!r.controller->issue());
        r.ticker->advance(5'000);
        Rig::settle();
        QCOMPARE(r.controller->issue()->key(), u"secureInput:Terminal"_s);
        QCOMPARE(r.controller->issue()->message({ [](const QString &k, const QVariantMap &p) -> QString {
                                                     return k + u'/' + p.value(u"app"_s).toString();
                                                 },
                     {} }),
            u"screenLookup.issue.secureInput/Terminal"_s);
        // The count belongs to the holder. A different one clears the issue and has to last 30 s
        // itself; loginwindow also has a message of its own.
        r.host.replies.insert(u"health"_s, FakeScreenLookupHost::healthReply(u"loginwindow"_s, false));
        r.ticker->advance(5'000);
        Rig::settle();
        QVERIFY(!r.controller->issue()); // a new holder counts anew
        r.ticker->advance(30'000);
        Rig::settle();
        QCOMPARE(r.controller->issue()->messageKey(), u"screenLookup.issue.secureInputLogin"_s);

        // Switched off and on again with the same holder: it counts from then, it is not lost.
        r.settings->setEnabled(false);
        Rig::settle();
        QVERIFY(!r.controller->issue());
        r.settings->setEnabled(true);
        Rig::settle();
        QVERIFY(!r.controller->issue());
        r.ticker->advance(30'000);
        Rig::settle();
        QCOMPARE(r.controller->issue()->key(), u"secureInput:loginwindow"_s);
    }

    void systemShortcutClash()
    {
        Rig r;
        r.host.replies.insert(u"health"_s, FakeScreenLookupHost::healthReply({}, true));
        r.ticker->advance(5'000);
        Rig::settle();
        // Unlike secure input, a clash is reported at the first reading and cleared by the first
        // healthy one.
        QCOMPARE(r.controller->issue()->key(), u"systemShortcut:"_s);
        r.host.replies.insert(u"health"_s, QVariant()); // null: healthy
        r.ticker->advance(5'000);
        Rig::settle();
        QVERIFY(!r.controller->issue());
    }

    // An issue raises one dialog, however many health checks follow, and is forgotten once it is
    // cleared. So a permission granted and then lost again raises a second.
    void accessibilityAlertedOnce()
    {
        Rig r;
        r.host.replies.insert(u"permissions"_s, FakeScreenLookupHost::permissionsReply(false, false, true));
        r.controller->refreshPermissions();
        Rig::settle();
        QCOMPARE(r.controller->issue()->key(), u"accessibility:"_s);
        QCOMPARE(r.dialog.shown, QStringList { u"accessibility:"_s });
        r.ticker->advance(10'000); // a dialog is open: no second one
        Rig::settle();
        r.dialog.answer(false); // "Got It"
        Rig::settle();
        r.ticker->advance(10'000);
        Rig::settle();
        QCOMPARE(r.dialog.shown.size(), 1);
        QCOMPARE(r.settingsOpened, 0);

        // Granted, then revoked: told again; "Change" opens the settings.
        r.host.replies.insert(u"permissions"_s, FakeScreenLookupHost::permissionsReply(true, false, true));
        r.controller->refreshPermissions();
        Rig::settle();
        QVERIFY(!r.controller->issue());
        r.host.replies.insert(u"permissions"_s, FakeScreenLookupHost::permissionsReply(false, false, true));
        r.controller->refreshPermissions();
        Rig::settle();
        QCOMPARE(r.dialog.shown.size(), 2);
        r.dialog.answer(true);
        Rig::settle();
        QCOMPARE(r.settingsOpened, 1);
    }

    // While the settings are on screen a new issue is recorded but no dialog opens, and it counts
    // as told: hiding them and two further checks bring none.
    void settingsOnScreenAlertNothing()
    {
        Rig r;
        r.controller->settingsShown();
        r.host.replies.insert(u"configure"_s, u"conflict"_s);
        r.settings->setHotkey(ScreenLookupHotkey::tap(ModifierTapKey::AltRight));
        Rig::settle();
        QCOMPARE(r.controller->issue()->key(), u"conflict:"_s);
        r.controller->settingsHidden();
        r.controller->settingsHidden(); // never below 0
        QCOMPARE(r.controller->settingsVisible(), 0);
        r.ticker->advance(10'000);
        Rig::settle();
        QVERIFY(r.dialog.shown.isEmpty()); // seen in the section already
    }

    void backgroundWaitsForTheForeground()
    {
        Rig r;
        // In the background the issue is kept without a dialog. Coming to the front reads the
        // permissions once more and tells what was held back.
        r.controller->didChangeAppLifecycleState(Qt::ApplicationInactive);
        r.host.replies.insert(u"health"_s, FakeScreenLookupHost::healthReply({}, true));
        r.ticker->advance(5'000);
        Rig::settle();
        QVERIFY(r.controller->issue());
        QVERIFY(r.dialog.shown.isEmpty());
        const int permissions = r.host.count(u"permissions"_s);
        r.controller->didChangeAppLifecycleState(Qt::ApplicationActive);
        Rig::settle();
        QCOMPARE(r.host.count(u"permissions"_s), permissions + 1);
        QCOMPARE(r.dialog.shown, QStringList { u"systemShortcut:"_s });
    }

    void permissionRequests()
    {
        Rig r(false);
        r.host.replies.insert(u"permissions"_s, FakeScreenLookupHost::permissionsReply(false, false, true));
        r.controller->refreshPermissions();
        Rig::settle();
        r.host.clear();
        r.controller->setEnabled(true); // without accessibility: asked for
        Rig::settle();
        QCOMPARE(r.host.arguments(u"requestPermission"_s), QList<QVariant> { u"accessibility"_s });
        QVERIFY(r.host.count(u"permissions"_s) >= 1); // read again afterwards
        r.host.clear();
        r.controller->setEnhanced(true); // supported and not granted: asked for
        Rig::settle();
        QCOMPARE(r.host.arguments(u"requestPermission"_s), QList<QVariant> { u"screenRecording"_s });
        QVERIFY(r.controller->screenRecordingRequested());
        r.host.clear();
        // One failing call doesn't stop the others: the three requests reach the host in order.
        r.host.failing.insert(u"openPermissionSettings"_s);
        r.controller->openPermissionSettings(ScreenLookupPermission::Accessibility);
        r.controller->relaunch();
        r.controller->setRecording(true);
        Rig::settle();
        QCOMPARE(
            r.host.methods(), QStringList({ u"openPermissionSettings"_s, u"relaunch"_s, u"setRecording"_s }));

        Rig out(false, false);
        out.controller->setEnabled(true); // signed out: refused
        QVERIFY(!out.settings->enabled());
    }

    void appearanceSentOncePerChange()
    {
        Rig r;
        AppThemeData theme = AppTheme::forPalette(AppPalette::coral, Brightness::light, QLocale());
        QLocale locale(QLocale::English);
        // Theme and locale are captured by reference and read at each rebuild, so the test changes
        // a variable and calls rebuild() to play a change in the app.
        ScreenLookupAppearanceBridge bridge(r.controller.get(), [&theme] { return theme; },
            { [&locale](
                  const QString &key, const QVariantMap &) -> QString { return locale.name() + u':' + key; },
                {} });
        bridge.rebuild();
        bridge.rebuild();
        Rig::settle();
        QCOMPARE(r.host.count(u"setAppearance"_s), 1);
        const QVariantMap sent = r.host.arguments(u"setAppearance"_s).value(0).toMap();
        const QVariantMap colors = sent.value(u"colors"_s).toMap();
        QCOMPARE(sent.value(u"dark"_s), QVariant(false));
        QCOMPARE(colors.size(), 9);
        // Colours travel as ARGB numbers in 64 bits, since 0xFFFFFFFF doesn't fit a signed 32-bit
        // int. The top byte is the opacity: 0x14 for the separator is 20 of 255.
        QCOMPARE(colors.value(u"surface"_s), QVariant(qint64(0xFFFFFFFF)));
        QCOMPARE(colors.value(u"accent"_s), QVariant(qint64(0xFFFF6B5E)));
        QCOMPARE(colors.value(u"accentSoft"_s), QVariant(qint64(0xFFFFE8E0)));
        QCOMPARE(colors.value(u"separator"_s), QVariant(qint64(0x1440322B)));
        QCOMPARE(colors.value(u"britishSpeaker"_s), QVariant(qint64(0xFF007AFF)));
        // Shifting by 24 leaves the opacity: 0.05 * 255 = 12.75 rounds to 13, and 0.07 * 255 =
        // 17.85 to 18.
        QCOMPARE(colors.value(u"chip"_s).toLongLong() >> 24, 13); // 5 % of the text colour
        QCOMPARE(colors.value(u"badge"_s).toLongLong() >> 24, 18); // 7 %
        const QVariantMap strings = sent.value(u"strings"_s).toMap();
        QCOMPARE(strings.size(), 11);
        // The translator puts the locale's name before the key, so a change of language alters the
        // texts although the keys stay the same.
        QCOMPARE(strings.value(u"settings"_s), QVariant(u"en_US:localDict.title"_s));
        // The host's panel reads the same colours and texts.
        const ScreenLookupAppearance host = ScreenLookupAppearance::fromMap(sent);
        QCOMPARE(host.surface, theme.tokens.surface);
        QCOMPARE(host.accent, theme.tokens.accent);
        QCOMPARE(host.text, theme.onSurface);
        QCOMPARE(host.chip.alpha(), 13);
        QCOMPARE(host.string(u"trayQuit"_s), u"en_US:screenLookup.tray.quit"_s);
        locale = QLocale(QLocale::Japanese, QLocale::Japan); // the language changed
        bridge.rebuild();
        theme = AppTheme::forPalette(AppPalette::coral, Brightness::dark, QLocale());
        bridge.rebuild();
        bridge.rebuild();
        Rig::settle();
        // One message at first, one for the language, one for the dark theme; the last rebuild
        // changed nothing.
        QCOMPARE(r.host.count(u"setAppearance"_s), 3);
        QCOMPARE(r.host.arguments(u"setAppearance"_s).last().toMap().value(u"dark"_s), QVariant(true));
        QVERIFY(r.controller->dark());
    }

    // Uses the app's own script and page builder instead of the rig's fakes, and no controller.
    // Both give an optional, and the checks stop at a missing value before it is read.
    void theAppsPanelPage()
    {
        const std::optional<QString> script = ScreenLookupEntryPoints::interactionScript();
        QVERIFY(script && script->contains(u"mdictBridge"_s));
        ScreenLookupController::MdictPageRequest request;
        request.entry = *mdictEntry(u"run"_s).mdict;
        request.bundle = request.entry.bundle;
        request.accent = u"british"_s;
        request.dark = true;
        request.script = *script;
        const std::optional<QString> page = ScreenLookupEntryPoints::panelPage(request);
        QVERIFY(page);
        QVERIFY(page->contains(u"Content-Security-Policy"_s));
        QVERIFY(page->contains(u"mdictBridge"_s)); // the script runs under the page's nonce
        QVERIFY(page->contains(u"run"_s));
    }

private:
    static void updateAppearance(Rig &r, const QVariantMap &appearance, bool dark)
    {
        r.controller->updateAppearance(appearance, dark);
        Rig::settle();
    }
};

QTEST_MAIN(TestScreenLookupController)
#include "tst_screen_lookup_controller.moc"
