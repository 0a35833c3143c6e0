/*
 * Connects the host's lookup panel and hot key to the dictionary, the speech services and the
 * settings. Host calls enter through handleCall, which starts a lookup; fetch obtains the entry
 * and render sends the resulting card back to the platform. Beside this, settings changes, sign-in
 * and a ticker drive configure and health calls, whose replies are condensed into one issue that
 * may be told in a dialog. The asynchronous methods are coroutines that can outlive the
 * controller, so after a co_await they check a QPointer before touching members. m_generation
 * marks the current lookup and m_configGeneration the current configuration, so that late replies
 * can be dropped. onInit must run before host calls or settings changes have an effect, and
 * onClose detaches both.
 */
#include "features/screen_lookup/screen_lookup_controller.h"

#include "app/app_binding.h"
#include "features/screen_lookup/screen_lookup_view_model.h"
#include "payload.h"
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict_document.h"
#include "services/dict/mdict_service.h"
#include "services/logger/log.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "services/tts/word_pronouncer.h"
#include "utils/clock.h"
#include "utils/ticker.h"

#include <QGuiApplication>
#include <QStringDecoder>
#include <QUrl>
#include <cctype>

using namespace Qt::StringLiterals;

namespace {
// Method and arguments are taken by value because the coroutine frame must own them while
// handleCall is suspended. A call that arrives after the controller is gone gets an empty reply.
QCoro::Task<QVariant> callInto(QPointer<ScreenLookupController> self, QString method, QVariantMap arguments)
{
    if (!self)
        co_return QVariant();
    QVariant reply = co_await self->handleCall(method, arguments);
    co_return reply;
}

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// A URI component decoded strictly: a "%" without two hex digits, or bytes that are no UTF-8,
// give none (as a browser's decoder refuses them).
std::optional<QString> decodeComponent(const QString &text)
{
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes += raw[i];
            continue;
        }
        // Both digits must exist and be hex before fromHex sees them, since fromHex skips bad
        // characters and could return nothing for at(0). In "%4" i + 2 is 2, equal to the size, so
        // the text is refused; "%41" passes and gives "A".
        if (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))
            return std::nullopt;
        bytes += char(QByteArray::fromHex(raw.mid(i + 1, 2)).at(0));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call. "%C3%A9" decodes to one letter, while "%C3" alone gives none.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    // The decoder works lazily, while its result is converted to a QString, so the error flag
    // means something only after the line above.
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}
} // namespace

// The initialisers run in the order in which the class declares its members, not in the order
// written here. m_clock reads m_options rather than options, because options has been moved from
// by then. The platform is not called here; that waits for onInit.
ScreenLookupController::ScreenLookupController(DictionarySettingsService *dictionarySettings,
    std::function<bool()> isPlaying, SignedInFlag *signedIn, MdictService *mdict,
    std::function<bool()> isMinorMode, std::function<void()> openDictionarySettings,
    MethodChannelScreenLookupPlatform *platform, DictQuery *query, ScreenLookupSettings *settings,
    Options options, QObject *parent)
    : QObject(parent)
    , m_dictionarySettings(dictionarySettings)
    , m_isPlaying(std::move(isPlaying))
    , m_signedIn(signedIn)
    , m_mdict(mdict)
    , m_isMinorMode(std::move(isMinorMode))
    , m_openDictionarySettings(std::move(openDictionarySettings))
    , m_platform(platform)
    , m_query(query)
    , m_settings(settings)
    , m_pronouncer(options.pronouncer)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : Clock::system())
{
    // Relays sign-in changes to this object's own observers. It is not among m_watchers, so it
    // works before onInit and stays connected after onClose.
    if (m_signedIn)
        connect(m_signedIn, &SignedInFlag::valueChanged, this, &ScreenLookupController::signedInChanged);
}

ScreenLookupController::~ScreenLookupController()
{
    // Covers an owner that did not close the controller itself; m_closed makes a second call do
    // nothing.
    onClose();
}

// The call handler is installed before the first configure, so a trigger registered by that
// configure already finds someone to answer it.
void ScreenLookupController::onInit()
{
    if (m_platform) {
        // The handler holds a QPointer instead of this, because the platform may keep the function
        // longer than the controller lives.
        QPointer<ScreenLookupController> self(this);
        m_platform->setCallHandler(
            [self](QString method, QVariantMap arguments) { return callInto(self, method, arguments); });
    }
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped. The same holds for the other coroutines called here without co_await.
    const auto reconfigure = [this] { applyConfig(); };
    if (m_settings) {
        m_watchers << connect(m_settings, &ScreenLookupSettings::enabledChanged, this, reconfigure);
        m_watchers << connect(m_settings, &ScreenLookupSettings::hotkeyChanged, this, reconfigure);
        m_watchers << connect(m_settings, &ScreenLookupSettings::enhancedChanged, this, reconfigure);
    }
    // Sign-in is part of active(), so signing in or out has to register or release the trigger
    // just as the enabled switch does.
    if (m_signedIn)
        m_watchers << connect(m_signedIn, &SignedInFlag::valueChanged, this, reconfigure);
    // In the foreground until the application says otherwise.
    m_resumed = true;
    if (m_options.watchLifecycle)
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            m_watchers << connect(app, &QGuiApplication::applicationStateChanged, this,
                &ScreenLookupController::didChangeAppLifecycleState);
    m_ticker.reset(m_options.makeTicker ? m_options.makeTicker() : new QTimerTicker);
    // Health is polled because the length of time a secure input holder has been there is measured
    // between these reads, and the issue is judged anew after each of them.
    m_ticker->start(healthIntervalMs, [this] { refreshHealth(); });
    // applyConfig ends with a health read of its own, so only the permissions need asking for
    // separately.
    applyConfig();
    refreshPermissions();
}

// Cuts the controller off from its sources: settings and application signals, the ticker, and the
// host's calls. The flag is set first, so the destructor can call this again after an explicit
// close.
void ScreenLookupController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    for (const auto &c : std::as_const(m_watchers))
        disconnect(c);
    m_watchers.clear();
    if (m_ticker)
        m_ticker->stop();
    if (m_platform)
        m_platform->setCallHandler({});
}

bool ScreenLookupController::signedIn() const
{
    return m_signedIn && m_signedIn->value();
}

// The one condition for the trigger being registered, health being polled and a host lookup being
// accepted. Missing settings or a missing sign-in flag count as off.
bool ScreenLookupController::active() const
{
    return m_settings && m_settings->enabled() && signedIn();
}

// --- configuration, health, permissions, issues ---

QCoro::Task<> ScreenLookupController::applyConfig()
{
    QPointer<ScreenLookupController> self(this);
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    if (!platform || !m_settings)
        co_return;
    // Settings are read into locals before the call, so the platform gets one consistent set even
    // if they change while it is pending. With two quick changes the counter goes from 5 to 6, and
    // the reply to 5 no longer matches.
    const quint64 config = ++m_configGeneration;
    const bool isActive = active();
    const ScreenLookupHotkey hotkey = m_settings->hotkey();
    const bool enhanced = m_settings->enhanced();
    try {
        const HotkeyStatus status = co_await platform->configure(isActive, hotkey, enhanced);
        // A reply to an older configuration says nothing about the trigger now registered.
        if (self && self->m_configGeneration == config)
            self->setHotkeyStatus(status);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup configure failed: "_s + what(e));
    }
    // Runs after a failed configure too, so that the health and the issue are refreshed either
    // way.
    if (self)
        co_await self->refreshHealth();
}

// Reads the trigger's health while the feature is active and clears it otherwise. After a failed
// read the last health stays, yet the issue is still recomputed, since a secure input holder may
// meanwhile have passed the time limit.
QCoro::Task<> ScreenLookupController::refreshHealth()
{
    QPointer<ScreenLookupController> self(this);
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    if (active() && platform) {
        try {
            const HotkeyHealth h = co_await platform->health();
            if (!self)
                co_return;
            // A holder counts from when it was first seen; a new holder starts again.
            if (!h.secureInputHolder)
                m_secureInputSinceMs.reset();
            else if (h.secureInputHolder != m_secureInputHolder || !m_secureInputSinceMs)
                m_secureInputSinceMs = m_clock->monotonicMs();
            // Stored after the comparison above, which needs the previous holder. Turning the
            // feature off clears the start time but not this name, and the test for a missing
            // start time then makes the same holder count from zero again.
            m_secureInputHolder = h.secureInputHolder;
            setHealth(h);
        } catch (const std::exception &e) {
            Log::warning(u"Screen lookup health failed: "_s + what(e));
            if (!self)
                co_return;
        }
    } else {
        setHealth({});
        m_secureInputSinceMs.reset();
    }
    recomputeIssue();
}

// Unlike health, permissions are read even while the feature is off, because setEnabled and
// setEnhanced look at them to decide whether to ask the user.
QCoro::Task<> ScreenLookupController::refreshPermissions()
{
    QPointer<ScreenLookupController> self(this);
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    if (!platform)
        co_return;
    try {
        const ScreenLookupPermissions p = co_await platform->permissions();
        if (!self)
            co_return;
        setPermissions(p);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup permissions failed: "_s + what(e));
        if (!self)
            co_return;
    }
    recomputeIssue();
}

void ScreenLookupController::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // Permissions can be changed in the system's settings while the application is in the
    // background, so they are read again on return. The recompute that follows also tells an issue
    // which maybeAlert held back while the application was inactive.
    m_resumed = state == Qt::ApplicationActive;
    if (m_resumed) {
        refreshPermissions();
        refreshHealth();
    }
}

void ScreenLookupController::recomputeIssue()
{
    // Secure input held for a moment is not yet lasting; the holder must have been seen for at
    // least secureInputLastingMs, measured on the monotonic clock so that changes of the wall
    // clock don't count.
    const bool lasting
        = m_secureInputSinceMs && m_clock->monotonicMs() - *m_secureInputSinceMs >= secureInputLastingMs;
    setIssue(ScreenLookupIssue::evaluate(m_permissions.accessibility, active(), m_health, lasting,
        m_hotkeyStatus, m_permissions.waylandSession));
    // The pointer is a parameter, not a capture: captures live in the temporary lambda object,
    // which is gone once this statement ends, while parameters are copied into the coroutine
    // frame. The try is needed because nobody awaits the task and maybeAlert rethrows what the
    // dialog throws.
    [](QPointer<ScreenLookupController> self) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->maybeAlert();
        } catch (const std::exception &e) {
            Log::warning(u"Screen lookup issue dialog failed: "_s + what(e));
        }
    }(this);
}

// Tells the current issue at most once until the issue clears, with one dialog at a time. Keys in
// m_alertedKeys have been told already; m_alertingKey is set while a dialog is open.
QCoro::Task<> ScreenLookupController::maybeAlert()
{
    QPointer<ScreenLookupController> self(this);
    if (!m_issue) {
        // An issue that comes back later is told again.
        m_alertedKeys.clear();
        co_return;
    }
    // Copied, because m_issue can change or clear while the dialog waits for the user.
    const ScreenLookupIssue issue = *m_issue;
    const QString key = issue.key();
    if (m_alertedKeys.contains(key))
        co_return;
    if (m_settingsVisible > 0) {
        // The settings section on screen shows the problem itself.
        m_alertedKeys.insert(key);
        co_return;
    }
    // The key is not marked as told here, so the issue is tried again at the next recompute, for
    // instance once the application is active or the open dialog has closed.
    if (!m_resumed || m_alertingKey || !m_options.issueDialog)
        co_return;
    // Set before the dialog is awaited, since health ticks keep calling this method meanwhile and
    // would otherwise open a second one.
    m_alertingKey = key;
    // A local copy keeps the function alive in the coroutine frame even if the controller is
    // destroyed while the dialog is open.
    const IssueDialog dialog = m_options.issueDialog;
    bool change = false;
    try {
        change = co_await dialog(issue);
    } catch (...) {
        // Frees the slot before passing the error on. The key stays unmarked, so a dialog that
        // failed is tried again.
        if (self)
            self->m_alertingKey.reset();
        throw;
    }
    if (!self)
        co_return;
    m_alertedKeys.insert(key);
    if (change && m_openDictionarySettings)
        m_openDictionarySettings();
    m_alertingKey.reset();
}

void ScreenLookupController::settingsShown()
{
    // A count rather than a flag, so that a new section shown before the old one is hidden leaves
    // the total above zero. The present issue is marked as told, because it would otherwise pop up
    // as a dialog once the section closes.
    ++m_settingsVisible;
    if (m_issue)
        m_alertedKeys.insert(m_issue->key());
}

void ScreenLookupController::settingsHidden()
{
    // Held at zero, so a surplus hide cannot cancel out a later show.
    m_settingsVisible = std::max(0, m_settingsVisible - 1);
}

// --- what the settings section calls ---

void ScreenLookupController::setEnabled(bool on)
{
    // Turning on needs a signed-in user; turning off works without one.
    if (!m_settings || (on && !signedIn()))
        return;
    // The platform is not called here; the enabledChanged watcher set up in onInit runs
    // applyConfig. The permission test below uses the last state read, which may be older than the
    // system's.
    m_settings->setEnabled(on);
    if (on && !m_permissions.accessibility)
        requestPermission(ScreenLookupPermission::Accessibility);
}

void ScreenLookupController::setEnhanced(bool on)
{
    if (!m_settings)
        return;
    m_settings->setEnhanced(on);
    // Asks only where the platform reports that screen recording permission exists at all;
    // elsewhere the setting alone is enough.
    if (on && m_permissions.screenRecordingSupported && !m_permissions.screenRecording)
        requestPermission(ScreenLookupPermission::ScreenRecording);
}

QCoro::Task<> ScreenLookupController::requestPermission(ScreenLookupPermission permission)
{
    QPointer<ScreenLookupController> self(this);
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    // Noted before the platform is checked or called, so the flag is set even when the request
    // fails.
    if (permission == ScreenLookupPermission::ScreenRecording)
        setScreenRecordingRequested(true);
    if (!platform)
        co_return;
    try {
        co_await platform->requestPermission(permission);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup permission failed: "_s + what(e));
    }
    // The permissions are read back even after a failed request, as the state held here may be out
    // of date in any case.
    if (self)
        co_await self->refreshPermissions();
}

QCoro::Task<> ScreenLookupController::openPermissionSettings(ScreenLookupPermission permission)
{
    // No QPointer to the controller is needed, because no member is touched after the co_await.
    // relaunch and setRecording below rely on the same.
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    if (permission == ScreenLookupPermission::ScreenRecording)
        setScreenRecordingRequested(true);
    if (!platform)
        co_return;
    try {
        co_await platform->openPermissionSettings(permission);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup permission failed: "_s + what(e));
    }
}

QCoro::Task<> ScreenLookupController::relaunch()
{
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    if (!platform)
        co_return;
    try {
        co_await platform->relaunch();
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup relaunch failed: "_s + what(e));
    }
}

QCoro::Task<> ScreenLookupController::setRecording(bool recording)
{
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    if (!platform)
        co_return;
    try {
        co_await platform->setRecording(recording);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup recording failed: "_s + what(e));
    }
}

void ScreenLookupController::setHotkey(const ScreenLookupHotkey &hotkey)
{
    // Storing is enough: the hotkeyChanged watcher then registers the new trigger, and the status
    // of that registration arrives through applyConfig.
    if (m_settings)
        m_settings->setHotkey(hotkey);
}

void ScreenLookupController::resetHotkey()
{
    setHotkey(ScreenLookupHotkey::defaultHotkey());
}

QCoro::Task<> ScreenLookupController::updateAppearance(QVariantMap appearance, bool dark)
{
    QPointer<ScreenLookupController> self(this);
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    // Compared before m_dark is overwritten. m_dark in turn is set before the platform call, so a
    // page built while that call is pending already uses the new theme.
    const bool darkChanged = dark != m_dark;
    m_dark = dark;
    if (platform) {
        try {
            co_await platform->setAppearance(appearance);
        } catch (const std::exception &e) {
            Log::warning(u"Screen lookup appearance failed: "_s + what(e));
        }
    }
    // An open card carries translated text, so it is rendered again after each change of look. The
    // MDict page is built anew only if dark flipped, since a rebuild replaces the page the user is
    // reading.
    if (self && self->m_word)
        co_await self->render(darkChanged);
}

// --- the host's calls ---

QCoro::Task<QVariant> ScreenLookupController::handleCall(QString method, QVariantMap arguments)
{
    // Only a new lookup asks whether the feature is active; the other methods work on the lookup
    // already open. An unknown method, or a required argument that is missing, ends in the empty
    // reply.
    if (method == u"lookup") {
        const std::optional<QString> word = Payload::string(arguments, u"word"_s);
        if (active() && word)
            beginLookup(*word);
    } else if (method == u"related") {
        if (const std::optional<QString> word = Payload::string(arguments, u"word"_s))
            lookupRelated(*word);
    } else if (method == u"back") {
        // The entry is removed before start, and start adds none, so going back shortens the list.
        // With "run" and "jog" stored, back shows "jog" and leaves "run". The stored exact flag
        // repeats the search as it was first made.
        if (!m_history.isEmpty()) {
            const HistoryItem last = m_history.takeLast();
            start(last.word, last.exact);
        }
    } else if (method == u"action") {
        // Any action other than the two names, a missing one included, counts as a retry.
        const QString action = Payload::string(arguments, u"action"_s, QString());
        if (action == u"llm")
            lookupWithLlm();
        else if (action == u"settings")
            co_await openSettings();
        else
            retry();
    } else if (method == u"speak") {
        // Stays empty when the name matches neither accent, which leaves the choice to the
        // pronouncer.
        std::optional<PronunciationAccent> accent;
        const QString name = Payload::string(arguments, u"accent"_s, QString());
        for (PronunciationAccent a : { PronunciationAccent::American, PronunciationAccent::British })
            if (PronunciationAccents::name(a) == name)
                accent = a;
        co_await speak(accent);
    } else if (method == u"speakExample") {
        if (const std::optional<qint64> index = Payload::integer(arguments, u"index"_s))
            co_await speakExample(*index);
    } else if (method == u"openSettings") {
        co_await openSettings();
    } else if (method == u"mdict") {
        const QString event = Payload::string(arguments, u"event"_s, QString());
        const QVariant value = arguments.value(u"value"_s);
        co_await mdictEvent(event, value);
    } else if (method == u"mdictResource") {
        if (const std::optional<QString> url = Payload::string(arguments, u"url"_s)) {
            const QString address = *url;
            QVariant reply = co_await mdictResource(address);
            co_return reply;
        }
    } else if (method == u"dismissed") {
        endLookup();
    }
    co_return QVariant();
}

// --- the panel's lookup ---

DictSource ScreenLookupController::effectiveSource() const
{
    // The query has the last word and may replace the configured source with another.
    const DictSource source
        = m_dictionarySettings ? m_dictionarySettings->source() : DictSource::EcdictOnline;
    return m_query ? m_query->effectiveSource(source) : source;
}

PronunciationAccent ScreenLookupController::accent() const
{
    return m_dictionarySettings ? m_dictionarySettings->accent() : PronunciationAccent::American;
}

void ScreenLookupController::beginLookup(const QString &word)
{
    // A word under the pointer, never a page of text.
    const QString w = word.trimmed();
    if (w.isEmpty() || w.size() > maxWordLength)
        return;
    // A word from the host starts afresh: there is nothing to go back to, and the word may be
    // spoken automatically even if it was the last one spoken.
    m_history.clear();
    m_lastSpoken.reset();
    start(w);
}

// The common start for a new, related or previous word. It drops the LLM choice of the word before
// and stops running audio, but leaves the history to its callers. m_word must be set before fetch,
// because render does nothing without it.
void ScreenLookupController::start(const QString &word, bool exact)
{
    m_llm = false;
    m_exact = exact;
    stopMdictAudio();
    stopPronouncer();
    m_word = word;
    fetch(word, effectiveSource());
}

void ScreenLookupController::lookupRelated(const QString &word)
{
    const QString w = word.trimmed();
    if (w.isEmpty() || w.size() > maxWordLength)
        return;
    // Following a link to the word already shown would only add a duplicate step to the history.
    if (m_word && normalize(*m_word) == normalize(w))
        return;
    // Must come before start, which overwrites both m_word and m_exact.
    if (m_word)
        m_history.append({ *m_word, m_exact });
    start(w, true);
}

void ScreenLookupController::lookupWithLlm()
{
    if (!m_word)
        return;
    // Remembered so that retry repeats the LLM lookup; start clears it for the next word.
    m_llm = true;
    fetch(*m_word, DictSource::Llm);
}

void ScreenLookupController::retry()
{
    if (!m_word)
        return;
    // The source is worked out again, so a change made in the settings since the failure applies.
    fetch(*m_word, m_llm ? DictSource::Llm : effectiveSource());
}

// Runs one lookup: shows the loading card, queries, then stores the outcome and renders it. A
// newer fetch or endLookup raises m_generation, which makes this one stop at its next check. If
// this is number 7 and the user picks another word, the counter reads 8 and the result of 7 is
// discarded.
QCoro::Task<> ScreenLookupController::fetch(QString word, DictSource source)
{
    QPointer<ScreenLookupController> self(this);
    const qint64 g = ++m_generation;
    m_loading = true;
    m_entry.reset();
    m_errorKind.reset();
    m_resourceMissing = false;
    // The panel shows the loading state; a page built for the previous entry goes.
    co_await render();
    if (!self || self->m_generation != g)
        co_return;
    QPointer<DictQuery> query = m_query;
    const bool enhanced = m_dictionarySettings && m_dictionarySettings->ecdictEnhanced();
    const bool exact = m_exact;
    // The outcome is gathered in locals first; members are written only after the generation
    // check, or a slow reply could overwrite a newer word's entry.
    std::optional<DictEntry> entry;
    std::optional<DictErrorKind> failed;
    bool broken = false;
    try {
        if (!query)
            throw DictLookupException(DictErrorKind::Generic);
        DictEntry found = co_await query->lookup(word, source, enhanced, exact);
        entry = std::move(found);
    } catch (const DictLookupException &e) {
        failed = e.kind();
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup fetch failed: "_s + what(e));
        broken = true;
    }
    if (!self || self->m_generation != g)
        co_return;
    if (entry) {
        m_entry = entry;
        // Started, not awaited, so the sound does not hold up the card.
        maybeAutoPronounce(*entry, g);
    } else if (failed) {
        m_errorKind = failed;
    }
    m_loading = false;
    if (broken)
        co_return;
    // Forces a new MDict page, as the entry is new.
    co_await render(true);
}

void ScreenLookupController::maybeAutoPronounce(const DictEntry &entry, qint64 generation)
{
    // m_lastSpoken keeps a retry or an LLM lookup of the same word from speaking it twice, and is
    // compared in normalised form. After following a link and going back, the word differs from
    // the last one spoken and is heard again. Nothing is spoken while isPlaying reports true.
    const QString word = normalize(entry.word);
    if (!m_dictionarySettings || !m_dictionarySettings->autoPronounce() || (m_isPlaying && m_isPlaying())
        || word.isEmpty() || m_lastSpoken == word)
        return;
    m_lastSpoken = word;
    autoPronounce(entry, generation);
}

// Tries the dictionary's own recordings first and falls back to the pronouncer when none of them
// plays.
QCoro::Task<> ScreenLookupController::autoPronounce(DictEntry entry, qint64 generation)
{
    QPointer<ScreenLookupController> self(this);
    // Asked again after each wait: the user may have moved to another word, closed the panel or
    // switched automatic speech off in the meantime.
    const auto current = [&self, generation] {
        return self && self->m_generation == generation && self->m_dictionarySettings
            && self->m_dictionarySettings->autoPronounce();
    };
    if (entry.mdict && entry.mdict->hasAudio) {
        const QStringList references
            = MdictLookup::wordAudioReferences(entry.mdict->html, PronunciationAccents::name(accent()));
        const MdictBundle bundle = entry.mdict->bundle;
        // References are tried in order until one plays. A clip that fails or throws leads to the
        // next one, and a missing service leaves the loop for the fallback below.
        for (const QString &reference : references) {
            if (!current())
                co_return;
            QPointer<MdictService> mdict = m_mdict;
            if (!mdict)
                break;
            try {
                const bool played = co_await mdict->playAudio(bundle, reference);
                if (played)
                    co_return;
            } catch (const std::exception &e) {
                Log::warning(u"MDict auto pronunciation failed: "_s + what(e));
            }
        }
    }
    if (!current())
        co_return;
    const QString word = entry.word;
    const std::optional<PronunciationAccent> none;
    co_await self->speakWord(word, none);
}

QCoro::Task<> ScreenLookupController::speakWord(QString word, std::optional<PronunciationAccent> accent)
{
    if (QPointer<WordPronouncer> pronouncer = m_pronouncer)
        co_await pronouncer->speakWordOf(word, accent, m_entry ? &*m_entry : nullptr);
}

QCoro::Task<> ScreenLookupController::speak(std::optional<PronunciationAccent> accent)
{
    QPointer<ScreenLookupController> self(this);
    // Dictionary audio is stopped first, so that the two voices don't overlap.
    if (QPointer<MdictService> mdict = m_mdict)
        co_await mdict->stopAudio();
    if (!self)
        co_return;
    // The entry's headword is preferred, as it can differ from the word looked up; before an entry
    // has arrived, the looked-up word is used.
    const QString word = m_entry ? m_entry->word : m_word.value_or(QString());
    if (word.trimmed().isEmpty())
        co_return;
    // A word spoken on request counts as spoken, so a retry does not say it again by itself.
    m_lastSpoken = normalize(word);
    co_await speakWord(word, accent);
}

QCoro::Task<> ScreenLookupController::speakExample(qint64 index)
{
    QPointer<ScreenLookupController> self(this);
    // The index comes from the host and may belong to an earlier card, so it is checked against
    // the present entry.
    if (!m_entry || index < 0 || index >= m_entry->examples.size())
        co_return;
    // Example and id are copied before the audio is stopped, because m_entry may be replaced or
    // cleared during that wait.
    const DictExample example = m_entry->examples.at(index);
    const std::optional<QString> glimraId = m_entry->glimraId;
    if (QPointer<MdictService> mdict = m_mdict)
        co_await mdict->stopAudio();
    if (!self)
        co_return;
    QPointer<WordPronouncer> pronouncer = m_pronouncer;
    if (!pronouncer)
        co_return;
    const QString text = example.text;
    const std::optional<QString> clip = example.audio;
    co_await pronouncer->speakExample(text, glimraId, clip);
}

QCoro::Task<> ScreenLookupController::openSettings()
{
    QPointer<ScreenLookupController> self(this);
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    // Ending the lookup first clears the word, so a reply still under way can no longer draw on
    // the panel being closed.
    endLookup();
    if (!platform)
        co_return;
    // A failure of either ends here, before the settings open; the lookup has ended already.
    co_await platform->closePanel();
    co_await platform->showMainWindow();
    if (self && self->m_openDictionarySettings)
        self->m_openDictionarySettings();
}

void ScreenLookupController::endLookup()
{
    // Raising the generation makes a pending fetch, automatic pronunciation or MDict clip event
    // drop its result. Clearing m_word turns later renders into no-ops.
    ++m_generation;
    m_word.reset();
    m_entry.reset();
    m_errorKind.reset();
    m_loading = false;
    m_history.clear();
    m_mdictHtml.reset();
    stopMdictAudio();
    stopPronouncer();
}

void ScreenLookupController::stopMdictAudio()
{
    if (m_mdict)
        m_mdict->stopAudio();
}

void ScreenLookupController::stopPronouncer()
{
    if (m_pronouncer)
        m_pronouncer->stop();
}

// Builds the card from the current state and sends it. With rebuildMdict false an existing page is
// kept, so that a changed notice or theme-neutral text doesn't cost a new page.
QCoro::Task<> ScreenLookupController::render(bool rebuildMdict)
{
    QPointer<MethodChannelScreenLookupPlatform> platform = m_platform;
    if (!m_word)
        co_return;
    // The page belongs to the entry: it is dropped when there is no MDict entry, made when missing
    // or when asked for, and otherwise reused. A build that gave nothing is tried again at the
    // next render.
    if (!m_entry || !m_entry->mdict)
        m_mdictHtml.reset();
    else if (rebuildMdict || !m_mdictHtml)
        m_mdictHtml = buildMdictHtml(*m_entry);
    ScreenLookupViewState state;
    state.accent = accent();
    state.canGoBack = !m_history.isEmpty();
    // This points into m_entry, which may change during a wait. The card is therefore built from
    // it before the first co_await, and only the finished map crosses the suspension.
    state.entry = m_entry ? &*m_entry : nullptr;
    state.errorKind = m_errorKind;
    state.linksAllowed = !(m_isMinorMode && m_isMinorMode());
    state.loading = m_loading;
    state.mdictHtml = m_mdictHtml;
    state.resourceMissing = m_resourceMissing;
    state.word = *m_word;
    const QVariantMap card = buildScreenLookupViewModel(state, { m_options.translate, m_options.glimraHost });
    if (!platform)
        co_return;
    try {
        co_await platform->render(card);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup render failed: "_s + what(e));
    }
}

std::optional<QString> ScreenLookupController::buildMdictHtml(const DictEntry &entry)
{
    if (!entry.mdict || !m_options.mdictPage)
        return std::nullopt;
    try {
        // The script is loaded at most once, on the first page built. The flag is set before the
        // loader runs, so a loader that throws is not called again, and later pages are built with
        // an empty script.
        if (!m_scriptLoaded) {
            m_scriptLoaded = true;
            if (m_options.interactionScript)
                m_interactionScript = m_options.interactionScript();
        }
        MdictPageRequest request;
        request.entry = *entry.mdict;
        // The listed bundle, so that a changed definition language applies.
        const std::optional<MdictBundle> listed
            = m_mdict ? m_mdict->bundleById(entry.mdict->bundle.id) : std::nullopt;
        // A bundle that is no longer listed falls back to the copy stored in the entry.
        request.bundle = listed.value_or(entry.mdict->bundle);
        request.accent = PronunciationAccents::name(accent());
        request.dark = m_dark;
        request.script = m_interactionScript.value_or(QString());
        return m_options.mdictPage(request);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup MDict build failed: "_s + what(e));
        return std::nullopt;
    }
}

// Handles messages from the MDict page. They are ignored unless an MDict entry is shown, and the
// events that carry a value require it to be a string of limited length.
QCoro::Task<> ScreenLookupController::mdictEvent(QString event, QVariant value)
{
    QPointer<ScreenLookupController> self(this);
    if (!m_entry || !m_entry->mdict)
        co_return;
    const bool text = value.typeId() == QMetaType::QString;
    const QString v = text ? value.toString() : QString();
    if (event == u"missing") {
        // Pages can report many missing resources; the notice is drawn for the first one, and
        // fetch clears the flag for the next entry.
        if (!m_resourceMissing) {
            m_resourceMissing = true;
            co_await render();
        }
    } else if (event == u"lookup") {
        if (!text || v.size() > maxWordLength)
            co_return;
        const std::optional<QString> decoded = decodeComponent(v);
        if (!decoded)
            co_return;
        // The fragment is cut after decoding, so an encoded "#" counts too: "run#verb" and
        // "run%23verb" both look up "run". With "#verb" nothing is left, and lookupRelated ignores
        // the empty word.
        const qsizetype hash = decoded->indexOf(u'#');
        lookupRelated(hash < 0 ? *decoded : decoded->left(hash));
    } else if (event == u"audio") {
        if (!text || !v.startsWith(u"sound://"_s) || v.size() > maxUrlLength)
            co_return;
        // Taken before the pronouncer is stopped; if the user moves on during either wait below,
        // neither the clip nor the notice belongs to the panel any more.
        const qint64 g = m_generation;
        const MdictBundle bundle = m_entry->mdict->bundle;
        if (QPointer<WordPronouncer> pronouncer = m_pronouncer)
            co_await pronouncer->stop();
        if (!self || self->m_generation != g)
            co_return;
        bool played = false;
        try {
            if (QPointer<MdictService> mdict = self->m_mdict)
                played = co_await mdict->playAudio(bundle, v);
        } catch (const std::exception &e) {
            Log::warning(u"Screen lookup MDict audio failed: "_s + what(e));
        }
        if (!self || self->m_generation != g || played)
            co_return;
        // Reached when the clip did not play, threw, or had no service to play it; the card then
        // shows the missing-resource notice.
        self->m_resourceMissing = true;
        co_await self->render();
    } else if (event == u"external") {
        // Minor mode is checked here as well as in linksAllowed, since a message can still come
        // from a page drawn before the mode changed.
        if (!text || v.size() > maxUrlLength || (m_isMinorMode && m_isMinorMode()))
            co_return;
        const QUrl url(v, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
            co_return;
        if (QPointer<MethodChannelScreenLookupPlatform> platform = m_platform) {
            try {
                co_await platform->openUrl(v);
            } catch (const std::exception &e) {
                Log::warning(u"Screen lookup open link failed: "_s + what(e));
            }
        }
    }
}

QCoro::Task<QVariant> ScreenLookupController::mdictResource(QString url)
{
    if (!m_entry || !m_entry->mdict || url.size() > maxUrlLength)
        co_return QVariant();
    // The id is taken from the entry on show, not from the URL, so a page can fetch files of its
    // own bundle alone.
    const QString bundleId = m_entry->mdict->bundle.id;
    // The document itself travels in the card.
    const std::optional<QString> path = MdictDocument::resourcePath(url, bundleId);
    if (!path || path->isEmpty() || *path == u"/")
        co_return QVariant();
    QPointer<MdictService> mdict = m_mdict;
    if (!mdict)
        co_return QVariant();
    std::optional<MdictResource> resource;
    try {
        std::optional<MdictResource> served = co_await mdict->serveResource(bundleId, url);
        resource = std::move(served);
    } catch (const std::exception &e) {
        Log::warning(u"Screen lookup MDict resource failed: "_s + what(e));
    }
    // A resource that was not found and one that failed to load look the same to the host: an
    // empty reply.
    if (!resource)
        co_return QVariant();
    const QVariant reply
        = QVariantMap { { u"data"_s, resource->data }, { u"mimeType"_s, resource->mimeType } };
    co_return reply;
}

// --- observables ---

void ScreenLookupController::setPermissions(const ScreenLookupPermissions &p)
{
    // An equal value emits nothing, so the periodic refreshes don't disturb observers. The member
    // is assigned before the signal, so that a slot reading it gets the new value. The setters
    // below follow the same pattern.
    if (p == m_permissions)
        return;
    m_permissions = p;
    Q_EMIT permissionsChanged();
}

void ScreenLookupController::setHotkeyStatus(HotkeyStatus s)
{
    if (s == m_hotkeyStatus)
        return;
    m_hotkeyStatus = s;
    Q_EMIT hotkeyStatusChanged();
}

void ScreenLookupController::setHealth(const HotkeyHealth &h)
{
    if (h == m_health)
        return;
    m_health = h;
    Q_EMIT healthChanged();
}

void ScreenLookupController::setIssue(const std::optional<ScreenLookupIssue> &issue)
{
    // Equal means both empty, or both set with equal issues. The has_value comparison comes first,
    // so *m_issue is read only when both hold one.
    if (issue.has_value() == m_issue.has_value() && (!issue || *issue == *m_issue))
        return;
    m_issue = issue;
    Q_EMIT issueChanged();
}

void ScreenLookupController::setScreenRecordingRequested(bool on)
{
    if (on == m_screenRecordingRequested)
        return;
    m_screenRecordingRequested = on;
    Q_EMIT screenRecordingRequestedChanged();
}
