// MERLOWAVE_TEST_NEEDS_DBUS
#include "fake_audio_engine.h"
#include "features/dictionary/qt_speech_engine.h"
#include "services/logger/log.h"
#include "services/tts/tts_speaker.h"
#include "services/tts/word_pronouncer.h"
#include "task_wait.h"

#include <QCoroSignal>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>
#include <QTimer>

using namespace Qt::StringLiterals;
using TestSupport::startTask;
using TestSupport::waitTask;

namespace {

// Given to the pronouncer as its clip host and used in the expected addresses. Nothing is fetched
// from it, because the fake player only records what it is asked to load.
const QString host = u"https://files.test"_s;
// Builds the address the pronouncer is expected to ask for. Kind "audio/uk" with id "g1" ends in
// audio/uk/g1.mp3.
QString clipUrl(const QString &kind, const QString &id = u"g1"_s)
{
    return host + u"/storage/apps/merlowave/glimra/v1/"_s + kind + u'/' + id + u".mp3"_s;
}

// Loads answer by the address's clip kind: "ok", "fail" or "hang" (held until released or
// until a newer load supersedes it, like the real engine).
class ScriptedClips : public FakeAudioEngine {
    Q_OBJECT
public:
    // Looked up when a load starts, so a change affects later loads but not one already hanging. A
    // kind without an entry loads fine.
    QHash<QString, QString> outcome; // clip kind ("audio/uk") -> ok | fail | hang
    QStringList played;
    // Set only by a load that succeeded, so play() records the clip that is really ready and not
    // the last one asked for.
    QString current;

    // Records the address, then emits superseded before it can wait on that signal itself. Older
    // hanging loads are woken and throw, while the new one is not cut off by its own signal.
    QCoro::Task<> load(const QString &url, qint64 startMs) override
    {
        calls << u"load "_s + url;
        loadedUrls << url;
        Q_UNUSED(startMs)
        Q_EMIT superseded();
        QString how = u"ok"_s;
        // The slashes around the kind keep "audio/ex" from matching an address that holds
        // "audio/ex2".
        for (auto it = outcome.cbegin(); it != outcome.cend(); ++it)
            if (url.contains(u'/' + it.key() + u'/'))
                how = it.value();
        if (how == u"hang"_s) {
            // Waits without blocking the event loop. Waking up always ends in the error below, so
            // a held load never turns into a playable clip.
            co_await qCoro(this, &ScriptedClips::superseded);
            throw AudioEngineError(u"superseded"_s);
        }
        if (how == u"fail"_s)
            throw AudioEngineError(u"404"_s);
        current = url;
    }
    QCoro::Task<> play() override
    {
        calls << u"play"_s;
        played << current;
        co_return;
    }
    // Ends a hang through the same signal as a newer load does, so the held load fails rather than
    // succeeds.
    void releaseHeld() { Q_EMIT superseded(); }

Q_SIGNALS:
    void superseded();
};

// Accepts the languages in `accepted`; records every call.
class FakeSpeech : public SpeechEngine {
    Q_OBJECT
public:
    QStringList accepted { u"en-GB"_s, u"en-US"_s };
    // Tests set this to 0 to make speak() report a failure.
    QVariant speakAnswer = true;
    QStringList languages;
    QStringList spoken;
    int stops = 0;
    bool holdLanguage = false;

    QCoro::Task<> stop() override
    {
        ++stops;
        co_return;
    }
    QCoro::Task<QVariant> setLanguage(QString language) override
    {
        // Recorded before the wait, so a test can watch the size of the list to know that a
        // request is parked at this point.
        languages << language;
        if (holdLanguage)
            co_await qCoro(this, &FakeSpeech::released);
        // The list is consulted after the wait, so it is the state at release time that decides. 1
        // means accepted, 0 refused.
        co_return QVariant(accepted.contains(language) ? 1 : 0);
    }
    QCoro::Task<QVariant> speak(QString text) override
    {
        spoken << text;
        QVariant answer = speakAnswer;
        co_return answer;
    }
    // Wakes all the setLanguage() calls that are waiting, not just the oldest.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

// A pronouncer wired to the two fakes. The dependency callbacks capture this, so they work only
// while the Rig stays in place; its own destructor and the unique_ptr member keep it from being
// moved or copied.
struct Rig {
    std::optional<PronunciationAccent> settingsAccent = PronunciationAccent::American;
    // A QPointer turns null if the fake is destroyed elsewhere, and the delete in the destructor
    // then does nothing.
    QPointer<ScriptedClips> clips = new ScriptedClips;
    QPointer<FakeSpeech> speech = new FakeSpeech;
    std::unique_ptr<WordPronouncer> pronouncer;

    explicit Rig(int clipLimitMs = 5000)
    {
        WordPronouncer::Dependencies deps;
        // Read through a callback at the time of use, so a test may change settingsAccent after
        // the Rig has been built.
        deps.accent = [this] { return settingsAccent; };
        deps.glimraHost = host;
        deps.clipPlayer = [this] { return clips.data(); };
        deps.speechEngine = [this] { return speech.data(); };
        deps.clipLoadLimitMs = clipLimitMs;
        pronouncer = std::make_unique<WordPronouncer>(std::move(deps));
    }
    ~Rig()
    {
        // The pronouncer goes first, because its callbacks hand out the two fakes deleted after
        // it.
        pronouncer.reset();
        delete clips.data();
        delete speech.data();
    }
};

// Collects warnings while it lives and drops other levels. The log has one sink, so a second
// instance would take it over, and the destructor clears it because the lambda captures this.
struct Warnings {
    QStringList lines;
    Warnings()
    {
        Log::setSink([this](Log::Level level, const QString &m) {
            if (level == Log::Level::Warning)
                lines << m;
        });
    }
    ~Warnings() { Log::setSink({}); }
    int count(const QString &prefix) const
    {
        return int(std::count_if(
            lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
};

} // namespace

// Lets the optional accent be used as a column type by addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<PronunciationAccent>)

class TestWordPronouncer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void speakWord_data();
    void speakWord();
    void exampleClips_data();
    void exampleClips();
    void newerRequestSilencesOlderWhileClipLoads();
    void newerRequestCancelsSpeechBetweenLanguages();
    void blankTextKeepsCurrentSound();
    void stopCancelsWhatWasAboutToStart();
    void noEnglishVoiceWarnsOnce();
    void failedSpeakAnswerIsLogged();
    void realSpeechWhereSpeechDispatcherRuns();
    void wedgedSpeechServiceLeavesTheEventLoopRunning();
};

// Each row holds the settings, the request and the scripted outcomes, followed by what must be
// seen: addresses in the order they were tried, those that played, languages offered to speech,
// and whether the word was spoken. Media 6 allows both clips, 4 only the US one, 0 none.
void TestWordPronouncer::speakWord_data()
{
    QTest::addColumn<std::optional<PronunciationAccent>>("settingsAccent");
    QTest::addColumn<std::optional<PronunciationAccent>>("given");
    QTest::addColumn<QString>("glimraId");
    QTest::addColumn<qint64>("media");
    QTest::addColumn<QString>("ukOutcome");
    QTest::addColumn<QString>("usOutcome");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QStringList>("loads");
    QTest::addColumn<QStringList>("played");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<bool>("spoken");

    const auto uk = clipUrl(u"audio/uk"_s);
    const auto us = clipUrl(u"audio/us"_s);
    const std::optional<PronunciationAccent> none;
    const std::optional<PronunciationAccent> british = PronunciationAccent::British;
    const std::optional<PronunciationAccent> american = PronunciationAccent::American;
    const QStringList both { u"en-GB"_s, u"en-US"_s };

    // The British setting puts UK first. It hangs past the limit, US fails, and speech takes over
    // with en-GB: two loads, none played, so two warnings are expected.
    QTest::newRow("media 6, British setting: UK times out, US fails, en-GB speech")
        << british << none << u"g1"_s << qint64(6) << u"hang"_s << u"fail"_s << both << QStringList { uk, us }
        << QStringList() << QStringList { u"en-GB"_s } << true;
    QTest::newRow("media 6, British setting: UK plays, nothing else")
        << british << none << u"g1"_s << qint64(6) << u"ok"_s << u"ok"_s << both << QStringList { uk }
        << QStringList { uk } << QStringList() << false;
    // The setting only decides the order: US is tried and fails, then UK plays. That is two loads,
    // one played and one warning.
    QTest::newRow("media 6, American setting: US first")
        << american << none << u"g1"_s << qint64(6) << u"ok"_s << u"fail"_s << both << QStringList { us, uk }
        << QStringList { uk } << QStringList() << false;
    // An accent given with the request rules out the other clip. The UK clip is scripted to
    // succeed here, so trying it would show up in both the loads and the played list.
    QTest::newRow("American given: only the US clip, then en-US first")
        << british << american << u"g1"_s << qint64(6) << u"ok"_s << u"fail"_s << QStringList { u"en-US"_s }
        << QStringList { us } << QStringList() << QStringList { u"en-US"_s } << true;
    // The limit to one accent holds for clips but not for speech: the US clip is never loaded, yet
    // en-US is offered once en-GB has been refused.
    QTest::newRow("British given, en-GB refused: en-US next")
        << american << british << u"g1"_s << qint64(6) << u"fail"_s << u"ok"_s << QStringList { u"en-US"_s }
        << QStringList { uk } << QStringList() << QStringList { u"en-GB"_s, u"en-US"_s } << true;
    // The British setting would put UK first, but the media value leaves it out, so US is the only
    // load.
    QTest::newRow("only the US bit: the UK clip is no candidate")
        << british << none << u"g1"_s << qint64(4) << u"ok"_s << u"ok"_s << both << QStringList { us }
        << QStringList { us } << QStringList() << false;
    QTest::newRow("no Glimra id: speech only")
        << american << none << QString() << qint64(6) << u"ok"_s << u"ok"_s << both << QStringList()
        << QStringList() << QStringList { u"en-US"_s } << true;
    QTest::newRow("media 0: speech only")
        << american << none << u"g1"_s << qint64(0) << u"ok"_s << u"ok"_s << both << QStringList()
        << QStringList() << QStringList { u"en-US"_s } << true;
    // With neither a setting nor a given accent, American decides both the clip order and the
    // first speech language.
    QTest::newRow("no accent anywhere: American")
        << none << none << u"g1"_s << qint64(6) << u"fail"_s << u"fail"_s << both << QStringList { us, uk }
        << QStringList() << QStringList { u"en-US"_s } << true;
}

void TestWordPronouncer::speakWord()
{
    QFETCH(std::optional<PronunciationAccent>, settingsAccent);
    QFETCH(std::optional<PronunciationAccent>, given);
    QFETCH(QString, glimraId);
    QFETCH(qint64, media);
    QFETCH(QString, ukOutcome);
    QFETCH(QString, usOutcome);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, loads);
    QFETCH(QStringList, played);
    QFETCH(QStringList, languages);
    QFETCH(bool, spoken);

    // Declared before the Rig so that it is destroyed after it and the sink is still in place
    // while the pronouncer is torn down.
    Warnings warnings;
    Rig rig(100); // a hanging clip gives up after 100 ms instead of 6 s
    rig.settingsAccent = settingsAccent;
    rig.clips->outcome = { { u"audio/uk"_s, ukOutcome }, { u"audio/us"_s, usOutcome } };
    rig.speech->accepted = accepted;
    // The id column is a plain string, so an empty one stands for no id at all.
    waitTask(rig.pronouncer->speakWord(
        u"water"_s, given, glimraId.isEmpty() ? std::nullopt : std::optional<QString>(glimraId), media));

    QCOMPARE(rig.clips->loadedUrls, loads);
    QCOMPARE(rig.clips->played, played);
    QCOMPARE(rig.speech->languages, languages);
    QCOMPARE(rig.speech->spoken, spoken ? QStringList { u"water"_s } : QStringList());
    // Every failed clip is logged with its address before the next one is tried.
    QCOMPARE(warnings.count(u"Glimra audio failed, fallback next url="_s), loads.size() - played.size());
}

void TestWordPronouncer::exampleClips_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("loads");
    QTest::newRow("ex") << u"ex"_s << QStringList { clipUrl(u"audio/ex"_s) };
    QTest::newRow("ex2") << u"ex2"_s << QStringList { clipUrl(u"audio/ex2"_s) };
    // An unknown clip name leads to no load, not to a guessed address; the sentence is spoken
    // instead.
    QTest::newRow("ex3 is no clip") << u"ex3"_s << QStringList();
    QTest::newRow("absent") << QString() << QStringList();
}

void TestWordPronouncer::exampleClips()
{
    QFETCH(QString, clip);
    QFETCH(QStringList, loads);
    Rig rig;
    waitTask(rig.pronouncer->speakExample(
        u"The water is cold."_s, u"g1"_s, clip.isEmpty() ? std::nullopt : std::optional<QString>(clip)));
    // No outcome is scripted, so each load succeeds and the played list must equal the expected
    // loads.
    QCOMPARE(rig.clips->loadedUrls, loads);
    QCOMPARE(rig.clips->played, loads);
    // Speech only when there was no clip; an example is spoken in the settings' accent.
    QCOMPARE(rig.speech->spoken, loads.isEmpty() ? QStringList { u"The water is cold."_s } : QStringList());
    QCOMPARE(rig.speech->languages, loads.isEmpty() ? QStringList { u"en-US"_s } : QStringList());
}

// Starts a request that hangs in its US clip, then a second one. The older request must end
// quietly, although its UK clip is scripted to succeed and speech is available, so that a wrong
// fallback would be seen.
void TestWordPronouncer::newerRequestSilencesOlderWhileClipLoads()
{
    Warnings warnings;
    Rig rig;
    rig.clips->outcome = { { u"audio/uk"_s, u"ok"_s } };
    // The first word's clip hangs until the second request supersedes it.
    rig.clips->outcome.insert(u"audio/us"_s, u"hang"_s);
    auto first = startTask(rig.pronouncer->speakWord(u"run"_s, std::nullopt, u"g1"_s, 6));
    // Once the address is recorded the first request has passed its outcome lookup and is held in
    // the load. The outcome changed below therefore applies to the second request alone.
    QTRY_COMPARE(rig.clips->loadedUrls.size(), 1);
    QVERIFY(!first->done);
    // The first request may have stopped the player itself, so only stops beyond this count prove
    // anything.
    const int stopsBefore = rig.clips->count(u"stop"_s);

    rig.clips->outcome.insert(u"audio/us"_s, u"ok"_s);
    // The id g2 tells this clip's address from the first request's, since both are of the US kind.
    waitTask(rig.pronouncer->speakWord(u"walk"_s, PronunciationAccent::American, u"g2"_s, 4));
    QTRY_VERIFY(first->done);

    // The newer request stopped the player before loading its own clip...
    QVERIFY(rig.clips->count(u"stop"_s) > stopsBefore);
    QCOMPARE(
        rig.clips->loadedUrls, (QStringList { clipUrl(u"audio/us"_s), clipUrl(u"audio/us"_s, u"g2"_s) }));
    QCOMPARE(rig.clips->played, QStringList { clipUrl(u"audio/us"_s, u"g2"_s) });
    // ...and the older one neither tried its UK clip nor fell back to speech.
    QVERIFY(rig.speech->spoken.isEmpty());
    // Being superseded is not a failed clip: the first load threw, yet no fallback warning may
    // appear.
    QCOMPARE(warnings.count(u"Glimra audio failed"_s), 0);
}

// Parks two speech requests in setLanguage(), then answers both at once. The older one gets a
// valid language too, so only the check for a newer request after the wait keeps it silent.
void TestWordPronouncer::newerRequestCancelsSpeechBetweenLanguages()
{
    Rig rig;
    rig.speech->holdLanguage = true;
    // No id and media 0 leave no clip to try, so the request goes straight to speech.
    auto first = startTask(rig.pronouncer->speakWord(u"first"_s, std::nullopt, std::nullopt, 0));
    QTRY_COMPARE(rig.speech->languages.size(), 1);
    auto second = startTask(rig.pronouncer->speakWord(u"second"_s, std::nullopt, std::nullopt, 0));
    QTRY_COMPARE(rig.speech->languages.size(), 2);
    rig.speech->release(); // both language answers arrive
    QTRY_VERIFY(first->done && second->done);
    QCOMPARE(rig.speech->spoken, QStringList { u"second"_s });
}

void TestWordPronouncer::blankTextKeepsCurrentSound()
{
    Rig rig;
    waitTask(rig.pronouncer->speakWord(u"water"_s, std::nullopt, u"g1"_s, 4));
    const QStringList callsBefore = rig.clips->calls;
    // The generation must stay the same after blank text. A blank request that counted as new
    // would cancel work still going on for an earlier one.
    const quint64 generation = rig.pronouncer->generation();
    const int speechStops = rig.speech->stops;
    waitTask(rig.pronouncer->speakWord(u"   "_s, std::nullopt, u"g1"_s, 4));
    waitTask(rig.pronouncer->speakExample(u"\t\n"_s, u"g1"_s, u"ex"_s));
    QCOMPARE(rig.clips->calls, callsBefore); // not stopped, nothing loaded
    QCOMPARE(rig.pronouncer->generation(), generation);
    QCOMPARE(rig.speech->stops, speechStops);
}

// Calls stop() while a request waits for its language. The answer that follows is a valid one, so
// nothing but the stop keeps the word from being spoken.
void TestWordPronouncer::stopCancelsWhatWasAboutToStart()
{
    Rig rig;
    rig.speech->holdLanguage = true;
    auto request = startTask(rig.pronouncer->speakWord(u"water"_s, std::nullopt, std::nullopt, 0));
    QTRY_COMPARE(rig.speech->languages.size(), 1);
    // Baseline, because the request may already have stopped the speech engine before it began.
    const int speechStops = rig.speech->stops;
    waitTask(rig.pronouncer->stop());
    QVERIFY(rig.speech->stops > speechStops); // the speech engine was stopped too
    rig.speech->release();
    QTRY_VERIFY(request->done);
    QVERIFY(rig.speech->spoken.isEmpty());
}

void TestWordPronouncer::noEnglishVoiceWarnsOnce()
{
    Warnings warnings;
    Rig rig;
    rig.speech->accepted.clear();
    waitTask(rig.pronouncer->speakWord(u"water"_s, std::nullopt, std::nullopt, 0));
    QCOMPARE(rig.speech->languages, (QStringList { u"en-US"_s, u"en-GB"_s }));
    QVERIFY(rig.speech->spoken.isEmpty());
    // Two languages are refused but the whole list must be this one line, so the warning comes
    // after the last attempt and not once per language.
    QCOMPARE(warnings.lines, QStringList { u"TTS 无可用英语语音 word=water setLanguage=0"_s });
}

void TestWordPronouncer::failedSpeakAnswerIsLogged()
{
    Warnings warnings;
    TtsSpeaker speaker({}, [] { return new FakeSpeech; });
    // Uses the speaker without a pronouncer. en-GB is accepted at once and the answer is true, so
    // the first run must log nothing.
    waitTask(speaker.speak(u"water"_s, PronunciationAccent::British));
    QVERIFY(warnings.lines.isEmpty());
    // The cast holds because the factory above makes a FakeSpeech. The next speak() must use this
    // same engine, or the changed answer would have no effect.
    static_cast<FakeSpeech *>(speaker.engine())->speakAnswer = 0;
    waitTask(speaker.speak(u"water"_s, PronunciationAccent::British));
    QCOMPARE(warnings.lines, QStringList { u"TTS 异常返回 word=water language=en-GB speak=0"_s });
    // An engine's own error report is logged as it stands.
    Q_EMIT speaker.engine()->errorOccurred(u"no audio device"_s);
    QCOMPARE(warnings.lines.last(), u"TTS 引擎报错：no audio device"_s);
}

void TestWordPronouncer::realSpeechWhereSpeechDispatcherRuns()
{
    if (QStandardPaths::findExecutable(u"speech-dispatcher"_s).isEmpty())
        QSKIP("speech-dispatcher is not installed here");
    if (!QTextToSpeech::availableEngines().contains(u"speechd"_s))
        QSKIP("Qt TextToSpeech has no speech-dispatcher plugin here");
#ifdef __SANITIZE_ADDRESS__
    QSKIP(
        "connecting lists all of espeak-ng's voices, minutes under AddressSanitizer; the Release run speaks");
#endif
    // Opened here rather than through the speaker, so that a machine without a working daemon or
    // voices skips the test instead of failing it.
    auto *engine = new QtSpeechEngine;
    const bool opened = waitTask(engine->open());
    if (!opened || engine->engineName().isEmpty() || engine->locales().isEmpty()) {
        // The speaker does not exist yet, so the engine is deleted by hand. It has to happen
        // before QSKIP, which returns from the function.
        delete engine;
        QSKIP("speech-dispatcher did not start with voices here");
    }
    // Installed only now, so messages logged while the engine was opening do not count.
    Warnings warnings;
    TtsSpeaker speaker({}, [engine] { return engine; });
    waitTask(speaker.speak(u"water"_s, PronunciationAccent::British));
    QCOMPARE(speaker.engine(), engine);
    QCOMPARE(warnings.count(u"TTS 无可用英语语音"_s), 0);
    QCOMPARE(warnings.count(u"TTS 异常返回"_s), 0);
    waitTask(speaker.stop());
}

// Points the speech client at a socket that never answers and checks that opening gives up at its
// limit while timers keep firing. An open that blocked this thread would leave the tick count near
// zero.
void TestWordPronouncer::wedgedSpeechServiceLeavesTheEventLoopRunning()
{
    if (!QTextToSpeech::availableEngines().contains(u"speechd"_s))
        QSKIP("Qt TextToSpeech has no speech-dispatcher plugin here");
    // A daemon that accepts the connection and never answers.
    QTemporaryDir dir;
    QLocalServer server;
    QVERIFY(server.listen(dir.filePath(u"speechd.sock"_s)));
    // The accepted sockets are kept open; closing them would give the client an error at once
    // instead of silence.
    QList<QLocalSocket *> held;
    connect(&server, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *socket = server.nextPendingConnection())
            held << socket;
    });
    // Must be set before the engine opens, so that the connection goes to the test's socket and
    // not to a real daemon.
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + server.fullServerName().toUtf8());
    // Also runs when a check returns early, so later tests do not inherit the address.
    const auto unset = qScopeGuard([] { qunsetenv("SPEECHD_ADDRESS"); });

    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();

    auto *engine = new QtSpeechEngine(400);
    QSignalSpy errors(engine, &SpeechEngine::errorOccurred);
    const bool opened = waitTask(engine->open());
    QVERIFY(!opened);
    // With a 20 ms interval and a 400 ms limit about 20 ticks fit. Asking for 5 leaves room for a
    // slow machine and still shows that the loop ran.
    QVERIFY2(ticks >= 5, qPrintable(u"ticks=%1"_s.arg(ticks)));
    QCOMPARE(errors.count(), 1);
    // Proves that the client did connect, so the failure came from the silence and not from a
    // missing socket.
    QVERIFY(!held.isEmpty());
    // Past the limit the engine refuses at once instead of waiting again.
    QElapsedTimer quick;
    quick.start();
    QVERIFY(!SpeechEngine::succeeded(waitTask(engine->speak(u"water"_s))));
    // Less than the 400 ms limit, so the call cannot have waited through another full timeout.
    QVERIFY(quick.elapsed() < 400);

    // Hanging up lets the stuck connection fail, so the speech thread can be joined.
    qDeleteAll(held);
    delete engine;
}

QTEST_GUILESS_MAIN(TestWordPronouncer)
#include "tst_word_pronouncer.moc"
