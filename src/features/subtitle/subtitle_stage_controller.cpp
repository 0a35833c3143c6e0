/*
 * Decides which view and which hint the subtitle area shows, and runs the request for an episode
 * translation. Signals from the services all lead to recompute(), which stores the two strings and
 * emits changed(); the other values are read from the services when asked for. Any service may be
 * null, and each reader then falls back to a default. The translation request is a coroutine that
 * can outlast this object, so it guards what it touches after waiting.
 */
#include "subtitle_stage_controller.h"

#include "services/api/api_exception.h"
#include "services/audio/audio_player_service.h"
#include "services/auth/auth_controller.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/dict/native_language_source.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/transcription_controller.h"

SubtitleStageController::SubtitleStageController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Signals that can't alter the view, such as textSizeChanged, come here too, because changed()
    // is also the notifier for values read straight from the services.
    const auto again = [this] { recompute(); };
    if (auto *c = m_services.subtitles) {
        for (auto signal : { &SubtitleController::aligningChanged, &SubtitleController::sentencesChanged,
                 &SubtitleController::loadingChanged, &SubtitleController::loadFailedChanged,
                 &SubtitleController::hasTranslationChanged,
                 &SubtitleController::translationRequestedChanged })
            connect(c, signal, this, again);
    }
    if (auto *s = m_services.settings) {
        connect(s, &SubtitleSettingsService::modeChanged, this, again);
        connect(s, &SubtitleSettingsService::textSizeChanged, this, again);
        connect(s, &SubtitleSettingsService::wordLevelChanged, this, again);
    }
    if (m_services.auth)
        connect(m_services.auth, &AuthController::sessionChanged, this, again);
    if (m_services.player)
        connect(m_services.player, &AudioPlayerService::nowPlayingChanged, this, again);
    if (m_services.transcribable)
        connect(m_services.transcribable, &ShowTranscribableStore::flagsChanged, this, again);
    if (m_services.devMode) {
        connect(m_services.devMode, &DevModeService::translateEpisodeEnabledChanged, this, again);
        connect(m_services.devMode, &DevModeService::debugTokenChanged, this, again);
    }
    if (m_services.language)
        connect(m_services.language, &NativeLanguageSource::nativeLanguageChanged, this, again);
    recompute();
}

bool SubtitleStageController::loading() const
{
    return m_services.subtitles && m_services.subtitles->loading();
}

bool SubtitleStageController::loadFailed() const
{
    return m_services.subtitles && m_services.subtitles->loadFailed();
}

SubtitleDisplayMode SubtitleStageController::mode() const
{
    return m_services.settings ? m_services.settings->mode() : SubtitleDisplayMode::Bilingual;
}

double SubtitleStageController::textScale() const
{
    return m_services.settings ? m_services.settings->textScale() : 1.0;
}

bool SubtitleStageController::wordLevel() const
{
    return !m_services.settings || m_services.settings->wordLevel();
}

QString SubtitleStageController::coverUrl() const
{
    if (!m_services.player || !m_services.player->nowPlaying())
        return {};
    return m_services.player->nowPlaying()->coverUrl.value_or(QString());
}

QString SubtitleStageController::translationLanguageKey() const
{
    // Without a language service the key is "zh-Hans"; a service with no language set gives an
    // empty string. Both end in the zhHans name, as does everything but "ja".
    const QString lang = m_services.language ? m_services.language->nativeLanguage().value_or(QString())
                                             : QStringLiteral("zh-Hans");
    return lang == u"ja" ? QStringLiteral("language.name.ja") : QStringLiteral("language.name.zhHans");
}

void SubtitleStageController::setBookSpread(bool on)
{
    if (m_bookSpread == on)
        return;
    m_bookSpread = on;
    // The choice of view doesn't depend on this flag; the call is here for its changed() signal.
    recompute();
}

void SubtitleStageController::setTeleprompter(bool on)
{
    if (m_teleprompter == on)
        return;
    m_teleprompter = on;
    recompute();
}

void SubtitleStageController::recompute()
{
    SubtitleController *c = m_services.subtitles;
    QString view;
    QString hint;
    // The order of the tests is the priority: the login view hides all others, and aligning comes
    // before the subtitle and mode tests, so it shows even in mode Off.
    if (m_services.auth && !m_services.auth->signedIn()) {
        view = QStringLiteral("login");
    } else if (c && c->aligning()) {
        view = QStringLiteral("aligning");
    } else if (!c || !c->hasSubtitles() || mode() == SubtitleDisplayMode::Off) {
        view = QStringLiteral("basic");
        // The request view needs a controller that has no subtitles and is neither loading nor
        // failed; otherwise the view stays basic, as it does for existing subtitles in mode Off.
        // With no subtitles, mode Off doesn't suppress the request.
        if (c && !c->hasSubtitles() && !c->loading() && !c->loadFailed() && m_services.transcription) {
            const QString showId = m_services.player && m_services.player->nowPlaying()
                ? m_services.player->nowPlaying()->showId
                : QString();
            view = QStringLiteral("request");
            if (!showId.isEmpty() && m_services.transcribable) {
                // flagsChanged leads back here, so an answer that arrives later still moves the
                // view between request and unsupported.
                m_services.transcribable->ensure(showId);
                if (!m_services.transcribable->transcribableFor(showId))
                    view = QStringLiteral("unsupported");
            }
        }
    } else if (m_teleprompter) {
        view = QStringLiteral("teleprompter");
    } else {
        view = QStringLiteral("list");
        if (SubtitleDisplayModes::wantsTranslation(mode()) && !c->hasTranslation()) {
            if (!m_services.devMode || !m_services.devMode->translateEpisodeEnabled())
                hint = QStringLiteral("noTranslation");
            else if (c->translationRequested())
                hint = QStringLiteral("requested");
            else
                hint = QStringLiteral("prompt");
        }
    }
    m_view = view;
    m_hint = hint;
    Q_EMIT changed();
}

void SubtitleStageController::retry()
{
    if (m_services.subtitles)
        m_services.subtitles->retry();
}

void SubtitleStageController::signIn()
{
    if (m_services.requireLogin)
        m_services.requireLogin();
}

void SubtitleStageController::triggerTranslation()
{
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle,
    // and the outcome is reported through signals.
    runTranslationTrigger();
}

QCoro::Task<> SubtitleStageController::runTranslationTrigger()
{
    // One trigger runs at a time. m_busy is set just before the wait, so the early exits below
    // have nothing to undo.
    if (m_busy)
        co_return;
    // The debugToken callback takes precedence even when it returns an empty string. The token is
    // only a gate here and isn't handed to the trigger.
    const QString token = m_services.debugToken ? m_services.debugToken()
        : m_services.devMode                    ? m_services.devMode->debugToken()
                                                : QString();
    if (!m_services.devMode || token.isEmpty()) {
        Q_EMIT notice(QStringLiteral("devMode.translate.tokenMissing"));
        co_return;
    }
    if (!m_services.triggerTranslation)
        co_return;
    SubtitleController *c = m_services.subtitles;
    const QString episodeId = c && c->episodeId() ? *c->episodeId() : QString();
    if (episodeId.isEmpty()) {
        Q_EMIT notice(QStringLiteral("devMode.translate.failed"));
        co_return;
    }
    // Either object may be destroyed during the wait, so both are reached through guarded pointers
    // afterwards.
    QPointer<SubtitleStageController> self(this);
    QPointer<SubtitleController> subtitles(c);
    m_busy = true;
    Q_EMIT changed();
    QString failure;
    try {
        // The local copy keeps the callable alive during the wait, even if this object and its
        // m_services go away.
        auto trigger = m_services.triggerTranslation;
        co_await trigger(episodeId);
        // Done before the check on self, so the request is recorded even when this object is gone.
        if (subtitles)
            subtitles->markTranslationRequested();
    } catch (const ApiException &e) {
        failure = e.statusCode() == 401 ? QStringLiteral("devMode.translate.unauthorized")
                                        : QStringLiteral("devMode.translate.failed");
    } catch (...) {
        failure = QStringLiteral("devMode.translate.failed");
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    // A failure is reported only while the hint is on show; after a switch to the teleprompter,
    // for instance, it is dropped.
    if (!failure.isEmpty() && !m_hint.isEmpty() && m_view == u"list")
        Q_EMIT notice(failure);
}
