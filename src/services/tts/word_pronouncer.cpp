/*
 * Turns a word or an example sentence into a list of clip addresses and hands it to speakWith, the
 * path that speakWord and speakExample share. speakWith silences the current clip and speech,
 * tries the addresses in order through playClip, and falls back to speech when none of them loads.
 * A ClipError is what moves it on to the next address. Requests overlap because each one suspends
 * many times, so m_generation tells a resumed request whether it is still the newest one.
 */
#include "services/tts/word_pronouncer.h"

#include "services/audio/audio_engine.h"
#include "services/dict/glimra_media.h"
#include "services/logger/log.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class ClipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One answer for a load raced against its limit: empty when it loaded, else the failure.
struct LoadRace {
    QPromise<QString> promise;
    bool done = false;
    void finish(const QString &failure)
    {
        // The load and the timer both call this. The second one to arrive is dropped, so the
        // promise gets a single result.
        if (done)
            return;
        done = true;
        promise.addResult(failure);
        promise.finish();
    }
};

// playClip starts this without awaiting it, so a failure has to leave through the race and not as
// an exception. The shared pointer keeps the race alive for a load that ends after playClip has
// moved on.
QCoro::Task<> runLoad(QPointer<AudioEngine> player, QString url, std::shared_ptr<LoadRace> race)
{
    try {
        if (!player)
            throw ClipError("the clip player is gone");
        co_await player->load(url, 0);
        race->finish({});
    } catch (const std::exception &e) {
        const QString what = QString::fromUtf8(e.what());
        // Empty means loaded, so an exception with an empty message needs a text of its own.
        race->finish(what.isEmpty() ? u"load failed"_s : what);
    }
}

// Runs detached once the clip has loaded. A failure here is only logged; it does not bring on the
// next address or speech.
QCoro::Task<> startPlayback(QPointer<AudioEngine> player, QString url)
{
    try {
        if (player)
            co_await player->play();
    } catch (const std::exception &e) {
        Log::warning(u"Glimra audio play failed url="_s + url + u": "_s + QString::fromUtf8(e.what()));
    }
}

// Logs a failed stop instead of passing it on, so that a new request still goes ahead.
QCoro::Task<> stopPlayer(QPointer<AudioEngine> player)
{
    if (!player)
        co_return;
    try {
        co_await player->stop();
    } catch (const std::exception &e) {
        Log::warning(u"Glimra audio stop failed: "_s + QString::fromUtf8(e.what()));
    }
}

} // namespace

// m_deps is declared before m_tts, so it is already filled when the speaker takes its callbacks
// from it.
WordPronouncer::WordPronouncer(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_tts(new TtsSpeaker(m_deps.accent, m_deps.speechEngine, this))
{ }

WordPronouncer::~WordPronouncer() = default;

PronunciationAccent WordPronouncer::orderAccent(std::optional<PronunciationAccent> accent) const
{
    if (accent)
        return *accent;
    if (m_deps.accent)
        if (const auto fromSettings = m_deps.accent())
            return *fromSettings;
    return PronunciationAccent::American;
}

QCoro::Task<> WordPronouncer::speakWord(
    QString word, std::optional<PronunciationAccent> accent, std::optional<QString> glimraId, qint64 media)
{
    QStringList urls;
    // The last argument is true when the caller named no accent; orderAccent then supplies the
    // accent from the settings, or American.
    if (!m_deps.glimraHost.isEmpty())
        urls = GlimraMedia(m_deps.glimraHost)
                   .wordAudioUrls(glimraId, media, orderAccent(accent), !accent.has_value());
    co_await speakWith(word, urls, accent);
}

QCoro::Task<> WordPronouncer::speakWordOf(
    const QString &word, std::optional<PronunciationAccent> accent, const DictEntry *shown)
{
    // Not a coroutine: the entry is read now, speakWord copies what it keeps.
    const auto fold = [](const QString &w) { return w.trimmed().toLower(); };
    // " Run " matches an entry for "run" and gets that entry's id and recordings.
    if (shown && fold(shown->word) == fold(word))
        return speakWord(word, accent, shown->glimraId, shown->media);
    return speakWord(word, accent, std::nullopt, 0);
}

QCoro::Task<> WordPronouncer::speakExample(
    QString text, std::optional<QString> glimraId, std::optional<QString> clip)
{
    QStringList urls;
    if (!m_deps.glimraHost.isEmpty())
        if (const auto url = GlimraMedia(m_deps.glimraHost).exampleAudioUrl(glimraId, clip))
            urls << *url;
    co_await speakWith(text, urls, std::nullopt);
}

QCoro::Task<> WordPronouncer::speakWith(
    QString text, QStringList urls, std::optional<PronunciationAccent> accent)
{
    // A blank request keeps whatever plays.
    if (text.trimmed().isEmpty())
        co_return;
    // Taken before the first await, so an older request sees the change when it resumes. If A
    // holds 5 and B raises the count to 6, A finds 6 != 5 and returns without speaking.
    const quint64 generation = ++m_generation;
    // The pronouncer can be destroyed while this coroutine is suspended, so self is tested before
    // members are read again.
    QPointer<WordPronouncer> self(this);
    co_await stopPlayer(m_player);
    if (!self)
        co_return;
    QPointer<TtsSpeaker> tts = m_tts;
    co_await tts->stop();
    if (!self)
        co_return;
    for (const QString &url : std::as_const(urls)) {
        if (m_generation != generation)
            co_return;
        try {
            co_await playClip(url, generation);
            // Reached when playback was started, and also when a newer request took over during
            // the load. Neither case may go on to speech.
            co_return;
        } catch (const std::exception &e) {
            // self is tested first because m_generation is itself a member.
            if (!self || m_generation != generation)
                co_return;
            Log::warning(
                u"Glimra audio failed, fallback next url="_s + url + u": "_s + QString::fromUtf8(e.what()));
        }
    }
    // Covers an empty address list too, where the loop made no check after the two stops.
    if (!self || m_generation != generation)
        co_return;
    co_await tts->speak(text, accent);
}

// Throws ClipError when there is no player, the load fails or the limit passes. A normal return
// means that playback was started or that the request is outdated.
QCoro::Task<> WordPronouncer::playClip(QString url, quint64 generation)
{
    // m_player becomes null when the player is destroyed or disposed of, so the factory runs again
    // for the next clip. A player without a parent is adopted; one that has a parent keeps it.
    if (!m_player && m_deps.clipPlayer) {
        m_player = m_deps.clipPlayer();
        if (m_player && !m_player->parent())
            m_player->setParent(this);
    }
    QPointer<AudioEngine> player = m_player;
    if (!player)
        throw ClipError("no clip player");
    auto race = std::make_shared<LoadRace>();
    // Started before the timer and the load are set off, since a load may answer before runLoad
    // returns.
    race->promise.start();
    QFuture<QString> answer = race->promise.future();
    // With the default 6000 ms, a load that fails after 200 ms answers at once and the timer later
    // finds done set. A load that takes longer than the limit is not cancelled here; its late
    // answer is ignored.
    QTimer::singleShot(m_deps.clipLoadLimitMs, this, [race] { race->finish(u"no answer in time"_s); });
    runLoad(player, url, race);
    const QString failure = co_await answer;
    if (!failure.isEmpty())
        throw ClipError(failure.toStdString());
    // A newer request took the player over while this clip loaded: it must not sound now.
    if (m_generation != generation)
        co_return;
    // Not awaited, so the request ends when playback starts, not when the clip has finished.
    startPlayback(player, url);
}

QCoro::Task<> WordPronouncer::stop()
{
    // Raised before the awaits, so a request waiting for a clip gives up when it resumes.
    ++m_generation;
    QPointer<WordPronouncer> self(this);
    co_await stopPlayer(m_player);
    if (!self)
        co_return;
    QPointer<TtsSpeaker> tts = m_tts;
    co_await tts->stop();
}

QCoro::Task<> WordPronouncer::dispose()
{
    ++m_generation;
    QPointer<WordPronouncer> self(this);
    QPointer<TtsSpeaker> tts = m_tts;
    co_await tts->stop();
    if (!self)
        co_return;
    QPointer<AudioEngine> player = m_player;
    // Cleared before the awaits below, so a request that arrives meanwhile makes a new player and
    // does not pick up the one being released. From here on only the local pointer is used.
    m_player = nullptr;
    if (player) {
        co_await stopPlayer(player);
        // Tested again after each await, as the player may have been destroyed in between.
        if (player) {
            co_await player->dispose();
            if (player)
                player->deleteLater();
        }
    }
}
