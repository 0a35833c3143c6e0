/*
 * Plays one local file or caching download at a time through libmpv, and turns mpv's events into
 * state, signals and awaitable results. For a remote address, load() files the source's shared
 * state under a number and gives mpv a URL with that number, which the stream callbacks resolve on
 * mpv's threads. Events come back on the UI thread: wakeup() posts a drain, handleEvent() sets
 * flags, updateState() derives the state, and replies fulfil promises found by id. The protocol
 * mutex guards the stream table and the retired list, which both sides touch.
 */
#include "streaming_audio_engine.h"

#include "audio_cache.h"
#include "caching_source.h"
#include "mpv_library.h"
#include "services/logger/log.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QUrl>
#include <clocale>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The registration, the prefix check in openFn() and the URL built in load() all use this name and
// must agree.
constexpr const char *protocolName = "merlowavecache";

// These ids come back in reply_userdata of property changes. Command replies use ids from
// m_nextReply, but arrive as other event types, so equal numbers do not clash.
enum Observed : uint64_t {
    TimePos = 1,
    Duration,
    Pause,
    PausedForCache,
    Seeking,
    EofReached,
    Speed,
    CurrentOutput
};

// The outputs tried in turn for each file; the last one, silence, keeps the clock running on a
// machine with no sound device, so a device that appears later serves the next file.
constexpr const char *audioOutputs = "pipewire,pulse,alsa,jack,sdl,null";

// Stream callbacks: called on mpv's threads. They reach only the reader and its shared state.
struct StreamCookie {
    // Borrowed, so the Protocol must outlive every open stream; closeFn() needs it to reach the
    // retired list.
    StreamingAudioEngine::Protocol *protocol;
    CachedStreamReader reader;
};
CachedStreamReader &readerOf(void *cookie)
{
    return static_cast<StreamCookie *>(cookie)->reader;
}
int64_t readFn(void *cookie, char *buffer, uint64_t size)
{
    return readerOf(cookie).read(buffer, size);
}
int64_t seekFn(void *cookie, int64_t offset)
{
    const int64_t result = readerOf(cookie).seek(offset);
    // Any negative result from the reader is folded into one mpv error code; other values pass
    // through as the new offset.
    return result < 0 ? MPV_ERROR_GENERIC : result;
}
int64_t sizeFn(void *cookie)
{
    const int64_t total = readerOf(cookie).size();
    // A negative total means the length is not known, and mpv is told that the size query is
    // unsupported instead of being given a false length.
    return total < 0 ? MPV_ERROR_UNSUPPORTED : total;
}
// Closes the reader but does not free the cookie. It goes to the retired list, which
// destroyPlayer() empties once mpv's threads have ended, so a cancel that arrives around the close
// still finds a live reader.
void closeFn(void *cookie)
{
    auto *stream = static_cast<StreamCookie *>(cookie);
    stream->reader.closeFile();
    std::lock_guard lock(stream->protocol->mutex);
    // The list holds void pointers because StreamCookie is local to this file; the deleter
    // restores the type so that the reader's destructor runs.
    stream->protocol->retired.push_back(
        std::shared_ptr<void>(stream, [](void *p) { delete static_cast<StreamCookie *>(p); }));
}
void cancelFn(void *cookie)
{
    readerOf(cookie).cancel();
}
int openFn(void *userData, char *uri, mpv_stream_cb_info *info)
{
    auto *protocol = static_cast<StreamingAudioEngine::Protocol *>(userData);
    const std::string text(uri);
    const std::string prefix = std::string(protocolName) + "://";
    if (text.rfind(prefix, 0) != 0)
        return MPV_ERROR_LOADING_FAILED;
    char *end = nullptr;
    const unsigned long long id = std::strtoull(text.c_str() + prefix.size(), &end, 10);
    std::shared_ptr<CachedStreamState> state;
    {
        std::lock_guard lock(protocol->mutex);
        const auto it = protocol->streams.find(id);
        // A source already dropped by clearSource() has no entry, so a late open of its URL fails
        // here instead of reading an abandoned download.
        if (it == protocol->streams.end())
            return MPV_ERROR_LOADING_FAILED;
        // The copied pointer keeps the shared state alive for the reader even after the UI thread
        // erases the table entry.
        state = it->second;
    }
    info->cookie = new StreamCookie { protocol, CachedStreamReader(std::move(state)) };
    info->read_fn = readFn;
    info->seek_fn = seekFn;
    info->size_fn = sizeFn;
    info->close_fn = closeFn;
    info->cancel_fn = cancelFn;
    return 0;
}

// The slot is looked up by its name as a string, so renaming drainEventsSlot() without changing
// this text breaks event delivery at run time, not at compile time.
void wakeup(void *context)
{
    auto *engine = static_cast<StreamingAudioEngine *>(context);
    // On an mpv thread: only post to the UI thread.
    QMetaObject::invokeMethod(engine, "drainEventsSlot", Qt::QueuedConnection);
}

QString errorText(int error)
{
    const MpvLibrary *api = MpvLibrary::get();
    return api ? QString::fromUtf8(api->errorString(error)) : u"the player is not available"_s;
}

// Silence requested through the environment. It also suppresses soundDeviceMissing(), since a null
// output is then expected.
bool nullAudio()
{
    return qEnvironmentVariable("MERLOWAVE_AUDIO_NULL") == u"1"_s;
}

} // namespace

// A failure on the way leaves m_mpv null and does not throw. The object stays usable: load() then
// throws, and commands and property changes return MPV_ERROR_UNINITIALIZED.
StreamingAudioEngine::StreamingAudioEngine(AudioCache cache, QNetworkAccessManager *network, QObject *parent)
    : AudioEngine(parent)
    , m_protocol(std::make_unique<Protocol>())
    , m_cache(std::move(cache))
    , m_network(network)
{
    if (!m_network) {
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownNetwork.get();
    }
    // libmpv parses numbers with the C locale.
    std::setlocale(LC_NUMERIC, "C");
    m_api = MpvLibrary::get();
    if (!m_api) {
        Log::error(u"[Audio] cannot create the player"_s);
        return;
    }
    m_mpv = m_api->create();
    if (!m_mpv) {
        Log::error(u"[Audio] cannot create the player"_s);
        return;
    }
    // Later code leans on some of these. "idle" keeps the player alive with no file, "keep-open"
    // holds a finished file so that eof-reached can report completion, and "pause" stops sound
    // from starting before play(). The "config" and "load-scripts" entries keep a user's own mpv
    // setup out.
    const std::pair<const char *, const char *> options[] = {
        { "config", "no" },
        { "terminal", "no" },
        { "vid", "no" },
        { "vo", "null" },
        { "audio-display", "no" },
        { "input-default-bindings", "no" },
        { "ytdl", "no" },
        { "load-scripts", "no" },
        { "osc", "no" },
        { "idle", "yes" },
        { "keep-open", "yes" },
        { "pause", "yes" },
        { "audio-pitch-correction", "yes" },
        { "cache", "yes" },
        { "demuxer-readahead-secs", "20" },
        { "demuxer-max-bytes", "32MiB" },
        { "resume-playback", "no" },
        { "audio-client-name", "merlowave" },
    };
    for (const auto &[name, value] : options)
        m_api->setOptionString(m_mpv, name, value);
    if (nullAudio())
        m_api->setOptionString(m_mpv, "ao", "null");
    else if (m_api->setOptionString(m_mpv, "ao", audioOutputs) < 0)
        m_api->setOptionString(m_mpv, "ao", "pulse,alsa,null"); // a build without some of them
    // Options such as these are set before initialization; observers and the stream protocol are
    // added after it succeeds.
    if (m_api->initialize(m_mpv) < 0) {
        Log::error(u"[Audio] cannot start the player"_s);
        m_api->terminateDestroy(m_mpv);
        m_mpv = nullptr;
        return;
    }
    m_api->requestLogMessages(m_mpv, "warn");
    m_api->observeProperty(m_mpv, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    m_api->observeProperty(m_mpv, Duration, "duration", MPV_FORMAT_DOUBLE);
    m_api->observeProperty(m_mpv, Pause, "pause", MPV_FORMAT_FLAG);
    m_api->observeProperty(m_mpv, PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    m_api->observeProperty(m_mpv, Seeking, "seeking", MPV_FORMAT_FLAG);
    m_api->observeProperty(m_mpv, EofReached, "eof-reached", MPV_FORMAT_FLAG);
    m_api->observeProperty(m_mpv, Speed, "speed", MPV_FORMAT_DOUBLE);
    m_api->observeProperty(m_mpv, CurrentOutput, "current-ao", MPV_FORMAT_STRING);
    // mpv keeps this raw pointer and passes it to openFn(), so m_protocol must stay in place until
    // destroyPlayer() has ended the player.
    m_api->streamCbAddRo(m_mpv, protocolName, m_protocol.get(), openFn);
    m_api->setWakeupCallback(m_mpv, wakeup, this);
}

// The player goes before the remaining loads are failed, so no event can complete a load during
// the teardown. After dispose() the first two calls find nothing to do.
StreamingAudioEngine::~StreamingAudioEngine()
{
    clearSource();
    destroyPlayer();
    while (!m_loads.empty())
        finishLoad(m_loads.begin()->first, 1, u"disposed"_s);
}

// Settles one load exactly once: the entry leaves the table first, and an unknown id is ignored,
// so callers need not know whether another path got there before them. Error 0 is success, a
// negative value is an mpv code, and 1 marks an interruption with no mpv code.
void StreamingAudioEngine::finishLoad(quint64 loadId, int error, const QString &message)
{
    const auto it = m_loads.find(loadId);
    if (it == m_loads.end())
        return;
    const std::shared_ptr<QPromise<LoadOutcome>> promise = it->second;
    m_loads.erase(it);
    promise->addResult(LoadOutcome { error, message });
    promise->finish();
}

void StreamingAudioEngine::failAllReplies(int error)
{
    // Emptied before any promise is finished, so a request made by woken code cannot alter the map
    // being walked.
    auto replies = std::move(m_replies);
    m_replies.clear();
    for (auto &[id, promise] : replies) {
        promise->addResult(error);
        promise->finish();
    }
}

void StreamingAudioEngine::destroyPlayer()
{
    if (!m_mpv)
        return;
    // No new wakeup may be posted for this engine from here on.
    m_api->setWakeupCallback(m_mpv, nullptr, nullptr);
    {
        // Wake every blocked read so that mpv's threads can end.
        std::lock_guard lock(m_protocol->mutex);
        for (auto &[id, state] : m_protocol->streams) {
            {
                std::lock_guard stateLock(state->mutex);
                // Set under the state's own mutex, so a reader between checking the flag and
                // waiting cannot miss the notification.
                state->closed = true;
            }
            state->cv.notify_all();
        }
    }
    // Called without the protocol mutex: this waits for mpv's threads, and closeFn() on one of
    // them takes that mutex, so holding it here would deadlock.
    m_api->terminateDestroy(m_mpv);
    m_mpv = nullptr;
    {
        std::lock_guard lock(m_protocol->mutex);
        // Only now can no callback use a cookie, so the readers may be freed.
        m_protocol->retired.clear();
    }
    // mpv sends no more replies: nobody may wait for one for ever.
    failAllReplies(MPV_ERROR_UNINITIALIZED);
}

void StreamingAudioEngine::drainEventsSlot()
{
    drainEvents();
}

void StreamingAudioEngine::drainEvents()
{
    // The zero timeout makes waitEvent() return at once, so the UI thread does not block. One
    // drain takes everything queued, and later posted drains may find nothing. m_mpv is tested
    // each round because a signal handler may dispose the player.
    while (m_mpv) {
        mpv_event *event = m_api->waitEvent(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void StreamingAudioEngine::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *msg = static_cast<const mpv_event_log_message *>(event.data);
        Log::warning(u"[Audio] player "_s + QString::fromUtf8(msg->prefix) + u": "_s
            + QString::fromUtf8(msg->text).trimmed());
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        // Between the load request and this event, whatever arrives still belongs to the previous
        // file. From here on the entry id tells which file an END_FILE is about.
        if (m_awaitingStart) {
            m_awaitingStart = false;
            m_entryId = start->playlist_entry_id;
        }
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (!m_awaitingStart && m_loadPending) {
            m_loadPending = false;
            m_fileLoaded = true;
            updateState();
            finishLoad(m_loadId, 0, {});
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (m_awaitingStart || end->playlist_entry_id != m_entryId)
            break; // an earlier file
        m_fileLoaded = false;
        // Ending while still loading fails the load, with mpv's code for an error or 1 for any
        // other reason. A file that had already loaded just drops to Idle.
        if (m_loadPending) {
            m_loadPending = false;
            const int error = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : 1;
            QString message
                = end->reason == MPV_END_FILE_REASON_ERROR ? errorText(end->error) : u"load interrupted"_s;
            // The download's own failure text is appended, since mpv sees only a failed stream and
            // cannot name the cause.
            if (!m_sourceError.isEmpty())
                message += u" ("_s + m_sourceError + u")"_s;
            updateState();
            finishLoad(m_loadId, error, message);
        } else {
            updateState();
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *prop = static_cast<const mpv_event_property *>(event.data);
        const bool hasDouble = prop->format == MPV_FORMAT_DOUBLE && prop->data;
        // A property without a value counts as false.
        const bool flag = prop->format == MPV_FORMAT_FLAG && prop->data && *static_cast<int *>(prop->data);
        const bool current = !m_awaitingStart; // values of an earlier file are dropped
        switch (event.reply_userdata) {
        case TimePos:
            if (current && m_fileLoaded && hasDouble)
                Q_EMIT positionChanged(std::llround(*static_cast<double *>(prop->data) * 1000.0));
            break;
        case Duration: {
            if (!current)
                break;
            std::optional<qint64> duration;
            // Without a value the duration stays empty, so listeners also learn when a known
            // length is lost.
            if (hasDouble)
                duration = std::llround(*static_cast<double *>(prop->data) * 1000.0);
            if (duration != m_duration) {
                m_duration = duration;
                Q_EMIT durationChanged(duration);
            }
            break;
        }
        case Pause:
            m_paused = flag;
            // Playing is simply "not paused", whether or not a file is loaded; buffering and
            // completion are told through the state instead.
            if (m_playing != !m_paused) {
                m_playing = !m_paused;
                Q_EMIT playingChanged(m_playing);
            }
            break;
        case PausedForCache:
            m_pausedForCache = flag;
            updateState();
            break;
        case Seeking:
            m_seeking = flag;
            updateState();
            break;
        case EofReached:
            if (current) {
                m_eof = flag;
                updateState();
            }
            break;
        case Speed:
            if (hasDouble)
                m_reportedSpeed = *static_cast<double *>(prop->data);
            break;
        case CurrentOutput:
            // Silence chosen by the list, not asked for: every real output failed.
            if (prop->format == MPV_FORMAT_STRING && prop->data && !nullAudio()
                && qstrcmp(*static_cast<char **>(prop->data), "null") == 0)
                Q_EMIT soundDeviceMissing();
            break;
        default:
            break;
        }
        break;
    }
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY: {
        // Commands and property changes share one id counter, so one table serves both kinds of
        // reply.
        const auto it = m_replies.find(event.reply_userdata);
        if (it != m_replies.end()) {
            const std::shared_ptr<QPromise<int>> promise = it->second;
            m_replies.erase(it);
            promise->addResult(event.error);
            promise->finish();
        }
        break;
    }
    default:
        break;
    }
}

// The order of the tests is the priority. A load in progress hides all else, and a file at its end
// that is also seeking counts as Completed, not Buffering. A signal goes out only on a change, so
// this may be called after any flag update.
void StreamingAudioEngine::updateState()
{
    AudioEngineState next = AudioEngineState::Ready;
    if (m_loadPending)
        next = AudioEngineState::Loading;
    else if (!m_fileLoaded)
        next = AudioEngineState::Idle;
    else if (m_eof)
        next = AudioEngineState::Completed;
    else if (m_pausedForCache || m_seeking)
        next = AudioEngineState::Buffering;
    if (next != m_state) {
        m_state = next;
        Q_EMIT stateChanged(next);
    }
}

void StreamingAudioEngine::setProgress(double progress)
{
    m_lastProgress = progress;
    Q_EMIT downloadProgressChanged(progress);
}

void StreamingAudioEngine::clearSource()
{
    if (!m_source)
        return;
    {
        std::lock_guard lock(m_protocol->mutex);
        // Later opens of this id fail; a reader already open holds its own reference to the state.
        m_protocol->streams.erase(m_streamId);
    }
    // Disconnected before closing, so the closing source cannot report progress or failure for the
    // next load. Deletion waits for the event loop because this may run inside one of the source's
    // own signals.
    m_source->disconnect(this);
    m_source->close();
    m_source->deleteLater();
    m_source = nullptr;
}

QCoro::Task<int> StreamingAudioEngine::command(QStringList args)
{
    if (!m_mpv)
        co_return MPV_ERROR_UNINITIALIZED;
    // argv points into these buffers, so they must live until commandAsync() returns. The list
    // ends with a null pointer, as mpv expects.
    std::vector<QByteArray> storage;
    storage.reserve(size_t(args.size()));
    std::vector<const char *> argv;
    for (const QString &arg : args) {
        storage.push_back(arg.toUtf8());
        argv.push_back(storage.back().constData());
    }
    argv.push_back(nullptr);
    const quint64 id = m_nextReply++;
    const int sent = m_api->commandAsync(m_mpv, id, argv.data());
    if (sent < 0)
        co_return sent;
    co_return co_await awaitReply(id);
}

// Registering after the request was sent loses no reply: events are handled on the UI thread
// through a posted call, and nothing yields to the event loop between sending and this table
// entry.
QCoro::Task<int> StreamingAudioEngine::awaitReply(quint64 id)
{
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    m_replies[id] = promise;
    QFuture<int> future = promise->future();
    promise.reset(); // the table holds it; a reply, or the player's end, fulfils it
    co_await future;
    co_return future.result();
}

QCoro::Task<int> StreamingAudioEngine::setProperty(const char *name, const QString &value)
{
    if (!m_mpv)
        co_return MPV_ERROR_UNINITIALIZED;
    const QByteArray text = value.toUtf8();
    // For the string format mpv wants the address of a char pointer, hence the extra variable.
    const char *data = text.constData();
    const quint64 id = m_nextReply++;
    const int sent = m_api->setPropertyAsync(m_mpv, id, name, MPV_FORMAT_STRING, &data);
    if (sent < 0)
        co_return sent;
    co_return co_await awaitReply(id);
}

QCoro::Task<> StreamingAudioEngine::load(const QString &url, qint64 startMs)
{
    if (!m_mpv)
        throw AudioEngineError(u"the player is not available"_s);
    // The older caller wakes with error 1 and throws, so each load() call ends even when a newer
    // one takes its place.
    if (m_loadPending)
        finishLoad(m_loadId, 1, u"superseded"_s);
    m_pendingSeekMs.reset(); // this load's start position stands
    const QUrl parsed(url);
    QString target;
    m_sourceError.clear();
    if (parsed.scheme().compare(u"file"_s, Qt::CaseInsensitive) == 0) {
        clearSource();
        const std::optional<QString> local = m_cache.ownLocalFile(parsed);
        if (!local) {
            m_filePath.reset();
            throw AudioEngineError(u"refused a local file outside the app's folders"_s);
        }
        m_filePath = *local;
        m_lastProgress = 1.0;
        target = *local;
    } else {
        // Checked before the current source is touched, so an unsupported address leaves the
        // running download alone.
        if (!AudioCache::isFetchableRemote(parsed))
            throw AudioEngineError(u"unsupported audio address"_s);
        m_filePath.reset();
        clearSource();
        auto *source = new CachingSource(url, m_cache, m_network, this);
        m_source = source;
        m_lastProgress = 0;
        connect(source, &CachingSource::progressChanged, this, [this, source](double progress) {
            // The captured pointer is compared with the current source, so a signal from a
            // replaced download is ignored.
            if (source == m_source)
                setProgress(progress);
        });
        connect(source, &CachingSource::failed, this, [this, source](const QString &message) {
            if (source == m_source)
                m_sourceError = message;
        });
        // A fresh number for each download keeps an old URL from ever reaching the new source.
        m_streamId += 1;
        {
            std::lock_guard lock(m_protocol->mutex);
            m_protocol->streams[m_streamId] = source->state();
        }
        source->start();
        target = QString::fromLatin1(protocolName) + u"://"_s + QString::number(m_streamId);
    }

    // A local copy, because m_loadId may move on to a newer load while this coroutine is
    // suspended.
    const quint64 loadId = ++m_loadId;
    auto loaded = std::make_shared<QPromise<LoadOutcome>>();
    loaded->start();
    m_loads[loadId] = loaded;
    // Taken before anything is sent, so the outcome is kept even if the file loads or fails before
    // the command reply has been awaited.
    QFuture<LoadOutcome> outcome = loaded->future();
    loaded.reset();
    m_loadPending = true;
    m_awaitingStart = true;
    m_fileLoaded = false;
    m_eof = false;
    m_duration.reset();
    updateState();
    // The engine may be destroyed during any co_await below; members are touched after one only
    // once this pointer has been checked.
    QPointer<StreamingAudioEngine> self(this);
    // The new file must not start sounding by itself if the previous one was playing; the caller
    // starts it with play().
    co_await setProperty("pause", u"yes"_s);
    if (!self)
        throw AudioEngineError(u"engine disposed"_s);
    QStringList loadArgs { u"loadfile"_s, target, u"replace"_s,
        u"start="_s + QString::number(double(startMs) / 1000.0, 'f', 3) };
    const int sent = co_await command(loadArgs);
    if (!self)
        throw AudioEngineError(u"engine disposed"_s);
    if (sent < 0) {
        // Only the newest load may reset the shared flags; an older one would otherwise cancel its
        // successor's state.
        if (loadId == m_loadId) {
            m_loadPending = false;
            m_awaitingStart = false;
            updateState();
        }
        finishLoad(loadId, sent, {});
        throw AudioEngineError(errorText(sent), sent);
    }
    co_await outcome;
    const LoadOutcome result = outcome.result();
    if (!self)
        throw AudioEngineError(u"engine disposed"_s);
    if (result.error < 0)
        throw AudioEngineError(result.message, result.error);
    if (result.error > 0)
        throw AudioEngineError(result.message);
    // A seek() made during loading was parked here. It runs now that m_fileLoaded is set, and only
    // for the load it was meant for.
    if (m_pendingSeekMs && loadId == m_loadId) {
        const qint64 target = *m_pendingSeekMs;
        m_pendingSeekMs.reset();
        try {
            co_await seek(target);
        } catch (const AudioEngineError &e) {
            // The file plays from its start position; the load itself went well.
            Log::warning(u"[Audio] seek after load failed: "_s + QString::fromUtf8(e.what()));
        }
        if (!self)
            throw AudioEngineError(u"engine disposed"_s);
    }
    // A local file has no download to report, so it is announced as complete once it has loaded.
    if (m_filePath)
        setProgress(1.0);
}

QCoro::Task<> StreamingAudioEngine::play()
{
    const int error = co_await setProperty("pause", u"no"_s);
    if (error < 0)
        throw AudioEngineError(errorText(error), error);
}

QCoro::Task<> StreamingAudioEngine::pause()
{
    const int error = co_await setProperty("pause", u"yes"_s);
    if (error < 0)
        throw AudioEngineError(errorText(error), error);
}

QCoro::Task<> StreamingAudioEngine::stop()
{
    // The waiting load() is released before the flag is dropped, so its caller gets an exception
    // and does not hang.
    if (m_loadPending)
        finishLoad(m_loadId, 1, u"stopped"_s);
    m_loadPending = false;
    m_pendingSeekMs.reset();
    clearSource();
    m_filePath.reset();
    QStringList args { u"stop"_s };
    // The result is ignored, so stop() does not throw when the player is missing. With a file
    // loaded, the state turns Idle when its END_FILE event is handled, not here.
    co_await command(args);
}

QCoro::Task<> StreamingAudioEngine::seek(qint64 positionMs)
{
    if (!m_fileLoaded) {
        // While a file loads the target waits for it, so a resume position is never lost.
        if (m_loadPending)
            m_pendingSeekMs = std::max<qint64>(0, positionMs);
        co_return;
    }
    // Negative targets are clamped to the start, and mpv gets seconds with three decimals: 90,500
    // ms is sent as "90.500".
    QStringList args { u"seek"_s, QString::number(double(std::max<qint64>(0, positionMs)) / 1000.0, 'f', 3),
        u"absolute"_s };
    const int error = co_await command(args);
    if (error < 0)
        throw AudioEngineError(errorText(error), error);
}

QCoro::Task<> StreamingAudioEngine::setSpeed(double speed)
{
    // NaN, infinity, zero and negative speeds are ignored silently and the current speed stays.
    if (!std::isfinite(speed) || speed <= 0)
        co_return;
    const int error = co_await setProperty("speed", QString::number(speed, 'f', 3));
    if (error < 0)
        throw AudioEngineError(errorText(error), error);
}

QCoro::Task<> StreamingAudioEngine::setVolume(double volume)
{
    if (!std::isfinite(volume))
        co_return;
    const int error
        = co_await setProperty("volume", QString::number(std::clamp(volume, 0.0, 1.0) * 100.0, 'f', 1));
    if (error < 0)
        throw AudioEngineError(errorText(error), error);
}

// Ends the player while the object lives on. Calls waiting for a reply are released with
// MPV_ERROR_UNINITIALIZED, and a second call does nothing more.
QCoro::Task<> StreamingAudioEngine::dispose()
{
    if (m_loadPending)
        finishLoad(m_loadId, 1, u"disposed"_s);
    m_loadPending = false;
    m_pendingSeekMs.reset();
    clearSource();
    destroyPlayer();
    co_return;
}

// A local file is its own answer if it still exists. For a download the finished cache file is
// preferred and the partial one is the fallback; requireComplete refuses both while progress is
// below 1.0. With nothing loaded the result is empty.
QCoro::Task<std::optional<QString>> StreamingAudioEngine::cachedAudioFilePath(bool requireComplete)
{
    if (m_filePath)
        co_return QFileInfo::exists(*m_filePath) ? m_filePath : std::nullopt;
    if (!m_source)
        co_return std::nullopt;
    if (requireComplete && m_lastProgress < 1.0)
        co_return std::nullopt;
    const QString complete = m_source->cacheFilePath();
    if (QFileInfo(complete).isFile())
        co_return complete;
    const QString part = m_source->partFilePath();
    if (QFileInfo(part).isFile())
        co_return part;
    co_return std::nullopt;
}
