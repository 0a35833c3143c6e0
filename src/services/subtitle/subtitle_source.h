#pragma once

#include "models/sentence.h"
#include "models/subtitle_correction.h"
#include "models/transcript_status.h"
#include "services/subtitle/transcript_loader.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class NativeLanguageSource;

// Where one episode's subtitles come from: its transcript status, the sentences with the
// translation in the listener's language (the first candidate that loads, and which source it
// was), and whether a later status offers a translation that was missing. Holds no episode
// state: the controller keeps what a load found. Failures throw.
class SubtitleSource {
public:
    using FetchStatuses = std::function<QCoro::Task<QList<EpisodeTranscriptStatus>>(QList<TranscriptRef>)>;
    using LoadSentences
        = std::function<QCoro::Task<LoadedSubtitles>(QString, std::optional<QString>, QStringList)>;

    struct Loaded {
        QList<Sentence> sentences; // as the transcript has them, before corrections
        QString lang; // the language asked for ("" without one)
        std::optional<qint64> translationSource; // the source of the translation that loaded
    };

    SubtitleSource(FetchStatuses fetchStatuses, LoadSentences loadSentences, NativeLanguageSource *languages);

    // The listener's language, "" without one.
    QString nativeLanguage() const;
    // The episode's status when it is ready with a transcript; none when it has none yet.
    QCoro::Task<std::optional<EpisodeTranscriptStatus>> readyStatus(QString showId, QString guid);
    // The transcript of a ready status with the best translation into `lang` that loads.
    QCoro::Task<Loaded> load(EpisodeTranscriptStatus status, QString lang);
    // Whether the episode's status now offers a translation into `lang`.
    QCoro::Task<bool> offersTranslation(QString showId, QString guid, QString lang);

private:
    FetchStatuses m_fetchStatuses;
    LoadSentences m_loadSentences;
    NativeLanguageSource *m_languages;
};
