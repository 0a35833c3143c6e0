/*
 * Finds an episode's transcript and its translation through two injected functions. readyStatus
 * yields the status that load then needs, and offersTranslation asks again later for a language.
 * Arguments are taken by value, so each coroutine has its own copies after it suspends.
 */
#include "services/subtitle/subtitle_source.h"

#include "services/dict/native_language_source.h"

SubtitleSource::SubtitleSource(
    FetchStatuses fetchStatuses, LoadSentences loadSentences, NativeLanguageSource *languages)
    : m_fetchStatuses(std::move(fetchStatuses))
    , m_loadSentences(std::move(loadSentences))
    , m_languages(languages)
{ }

QString SubtitleSource::nativeLanguage() const
{
    return m_languages ? m_languages->nativeLanguage().value_or(QString()) : QString();
}

// The coroutines below touch no member after their co_await: the source may be gone by then.

QCoro::Task<std::optional<EpisodeTranscriptStatus>> SubtitleSource::readyStatus(QString showId, QString guid)
{
    const QList<TranscriptRef> refs { TranscriptRef { showId, guid } };
    const QList<EpisodeTranscriptStatus> statuses = co_await m_fetchStatuses(refs);
    std::optional<EpisodeTranscriptStatus> ready;
    // Ready alone is not enough: load dereferences transcriptUrl without a test, so a status with
    // no address counts as none.
    if (!statuses.isEmpty() && statuses.first().status == TranscriptStatus::Ready
        && statuses.first().transcriptUrl && !statuses.first().transcriptUrl->isEmpty())
        ready = statuses.first();
    co_return ready;
}

QCoro::Task<SubtitleSource::Loaded> SubtitleSource::load(EpisodeTranscriptStatus status, QString lang)
{
    // The first candidate becomes the preferred address and the rest the fallbacks: [a, b, c] is
    // passed as a and [b, c].
    QStringList candidates = status.translationCandidates(lang);
    std::optional<QString> preferred;
    if (!candidates.isEmpty())
        preferred = candidates.takeFirst();
    const QString transcriptUrl = *status.transcriptUrl;
    const LoadedSubtitles loaded = co_await m_loadSentences(transcriptUrl, preferred, candidates);
    Loaded out;
    out.sentences = loaded.sentences;
    out.lang = lang;
    // The loader reports which address served; matching it gives the source, and translationSource
    // stays empty when none matches.
    if (loaded.translationUrl) {
        for (const TranslationSourceUrl &source : status.translationSourcesOf(lang)) {
            if (source.url == *loaded.translationUrl) {
                out.translationSource = source.source;
                break;
            }
        }
    }
    co_return out;
}

QCoro::Task<bool> SubtitleSource::offersTranslation(QString showId, QString guid, QString lang)
{
    const QList<TranscriptRef> refs { TranscriptRef { showId, guid } };
    const QList<EpisodeTranscriptStatus> statuses = co_await m_fetchStatuses(refs);
    bool offered = false;
    // The transcript address is not looked at here, only the candidates.
    if (!statuses.isEmpty() && statuses.first().status == TranscriptStatus::Ready)
        offered = !statuses.first().translationCandidates(lang).isEmpty();
    co_return offered;
}
