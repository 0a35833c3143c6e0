/*
 * Wires the transcript features: the status lookup, the subtitles of the playing episode and the
 * requests for new transcriptions. The subtitle controller loads its data through the download
 * service, which knows about local copies, while the status store and the transcription controller
 * ask the API directly. The subtitle controller is built before the transcription controller,
 * because a finished transcription makes it try again. Both follow changes of the auth session,
 * and each is initialised after that connection is made.
 */
#include "app/transcription_notice.h"
#include "app/wiring/gates.h"
#include "app/wiring/graph.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/api/podcast_transcription_api.h"
#include "services/audio/audio_player_service.h"
#include "services/auth/auth_controller.h"
#include "services/download/episode_download_service.h"
#include "services/language/language_settings_service.h"
#include "services/subtitle/fingerprint_channel.h"
#include "services/subtitle/pending_transcription_store.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/subtitle_alignment_cache.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "services/subtitle/transcript_status_store.h"
#include "services/subtitle/transcription_controller.h"

#include <QCoroFuture>
#include <QGuiApplication>

namespace Wiring {

namespace {
// The client and the path are taken by value, so they live in the coroutine frame. The client is
// checked and used before the suspension; afterwards only the local future is needed, so the
// client may disappear while the peaks are computed.
QCoro::Task<std::optional<QByteArray>> peaksOf(QPointer<AudioFingerprintClient> client, QString path)
{
    if (!client)
        co_return std::nullopt;
    auto future = client->extractPeaksViaChannel(path);
    co_return co_await future;
}
} // namespace

Subtitles buildSubtitles(const Foundation &f, const Auth &auth, const Settings &settings,
    const Catalog &catalog, const FeatureApis &apis, const Playback &playback)
{
    QObject *o = f.owner;
    auto *subtitleSettings = new SubtitleSettingsService(f.store, o);
    PodcastApi *podcastApi = catalog.podcastApi;
    QPointer<EpisodeDownloadService> downloads(playback.downloads);
    // The first callback fetches statuses, the second offers a status to the downloads for a
    // possible subtitle backfill and does nothing once they are gone.
    auto *statuses = new TranscriptStatusStore(
        [podcastApi](
            QList<TranscriptRef> refs) { return podcastApi->getTranscriptStatuses(std::move(refs)); },
        [downloads](const EpisodeTranscriptStatus &status) {
            if (downloads)
                downloads->maybeBackfillSubtitles(status);
        },
        o);
    PodcastCorrectionApi *correctionApi = catalog.correctionApi;
    SubtitleController::Dependencies subtitleDeps;
    subtitleDeps.player = playback.player;
    // A downloaded episode's subtitles come from its folder first.
    EpisodeDownloadService *localAware = playback.downloads;
    subtitleDeps.fetchStatuses = [localAware](QList<TranscriptRef> refs) {
        return localAware->fetchStatusesLocalAware(std::move(refs));
    };
    subtitleDeps.loadSentences
        = [localAware](QString url, std::optional<QString> translation, QStringList fallbacks) {
              return localAware->loadSentencesLocalAware(
                  std::move(url), std::move(translation), std::move(fallbacks));
          };
    subtitleDeps.languageSettings = settings.language;
    // Drift reports, like the corrections sent further down, go out to the server, so they bypass
    // the download service that the loading callbacks use.
    subtitleDeps.reportDrift = [podcastApi](PodcastApi::DriftReport report) {
        return podcastApi->reportSubtitleDrift(std::move(report));
    };
    // Peak extraction runs over the messenger, so without one the extractor stays unset.
    if (f.messenger) {
        QPointer<AudioFingerprintClient> fingerprints(new AudioFingerprintClient(f.messenger, o));
        subtitleDeps.peakExtractor
            = [fingerprints](QString path) { return peaksOf(fingerprints, std::move(path)); };
    }
    subtitleDeps.loadFingerprint
        = [localAware](QString url) { return localAware->loadFingerprintLocalAware(std::move(url)); };
    subtitleDeps.alignmentCache = new KeyValueSubtitleAlignmentCache(f.store);
    subtitleDeps.loadCorrections = [localAware](QString showId, QString guid) {
        return localAware->loadCorrectionsLocalAware(std::move(showId), std::move(guid));
    };
    subtitleDeps.sendCorrection = [correctionApi](PodcastCorrectionApi::Submission correction) {
        return correctionApi->submitCorrection(std::move(correction));
    };
    subtitleDeps.loggedIn = &Gates::signedIn;
    QPointer<SubtitleSettingsService> subtitleSettingsRef(subtitleSettings);
    // If the settings object is gone the answer is yes, so translations are kept and not dropped.
    subtitleDeps.translationWanted = [subtitleSettingsRef] {
        return !subtitleSettingsRef || SubtitleDisplayModes::wantsTranslation(subtitleSettingsRef->mode());
    };
    // An inactive application still counts as foreground, because a window without focus can be
    // visible. Only the hidden and suspended states count as background.
    subtitleDeps.isForeground = [] {
        const Qt::ApplicationState state = QGuiApplication::applicationState();
        return state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
    };
    subtitleDeps.currentUserId = auth.currentUserId;
    auto *subtitles = new SubtitleController(std::move(subtitleDeps), o);
    // Connected before onInit(), so a session change that occurs during initialisation is not
    // missed.
    QObject::connect(auth.controller, &AuthController::sessionChanged, subtitles,
        &SubtitleController::handleSessionChanged);
    subtitles->onInit();

    auto *pending = new KeyValuePendingTranscriptionStore(f.store, o);
    auto *transcribable = new ShowTranscribableStore(
        [podcastApi](QString showId) { return podcastApi->getShow(std::move(showId)); }, o);
    QPointer<SubtitleController> subtitlesRef(subtitles);
    TranscriptionController::Dependencies transcriptionDeps;
    transcriptionDeps.player = playback.player;
    // This lookup goes to the server even for a downloaded episode, unlike the subtitle
    // controller's, which goes through the download service.
    transcriptionDeps.fetchStatuses = [podcastApi](QList<TranscriptRef> refs) {
        return podcastApi->getTranscriptStatuses(std::move(refs));
    };
    PodcastTranscriptionApi *transcriptionApi = apis.transcription;
    transcriptionDeps.requestTranscription = [transcriptionApi](QString showId, QString guid) {
        return transcriptionApi->requestTranscription(std::move(showId), std::move(guid));
    };
    transcriptionDeps.store = pending;
    // The link between the two controllers: a ready transcript makes the subtitle controller
    // retry. The weak pointer matters because a transcription may finish after that controller is
    // gone.
    transcriptionDeps.onReady = [subtitlesRef] {
        if (subtitlesRef)
            subtitlesRef->retry();
    };
    transcriptionDeps.currentUserId = auth.currentUserId;
    transcriptionDeps.requireLogin = &Gates::requireLogin;
    transcriptionDeps.showReadyBanner = &TranscriptionNotice::showReady;
    transcriptionDeps.transcribable = transcribable;
    transcriptionDeps.statuses = statuses;
    auto *transcription = new TranscriptionController(std::move(transcriptionDeps), o);
    QObject::connect(auth.controller, &AuthController::sessionChanged, transcription,
        &TranscriptionController::handleSessionChanged);
    transcription->onInit();
    // Filled by position, so the order has to match the declaration of Subtitles.
    return { subtitleSettings, statuses, subtitles, pending, transcribable, transcription };
}

} // namespace Wiring
