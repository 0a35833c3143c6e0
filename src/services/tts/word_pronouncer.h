#pragma once

#include "models/dict_entry.h"
#include "services/tts/tts_speaker.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "services/audio/audio_engine.h"

// Pronounces headwords and example sentences: the Glimra lexicon's recorded clips first, then
// speech synthesis. Each request takes a new generation and stops what plays, so a newer
// request silences the older one, which then neither tries another clip nor speaks.
class WordPronouncer : public QObject {
    Q_OBJECT
public:
    using ClipPlayerFactory = std::function<AudioEngine *()>;
    static constexpr int clipLoadLimitMs = 6000;

    struct Dependencies {
        TtsSpeaker::AccentFn accent; // the settings' accent; none: American
        QString glimraHost; // the dictionary download host; empty: no clips
        ClipPlayerFactory clipPlayer; // made on the first clip; none: no clips
        TtsSpeaker::EngineFactory speechEngine; // none: silent speech
        int clipLoadLimitMs = WordPronouncer::clipLoadLimitMs;
    };

    // The default pronouncer plays nothing and speaks nothing (tests derive from it).
    WordPronouncer()
        : WordPronouncer(Dependencies {})
    { }
    explicit WordPronouncer(Dependencies deps, QObject *parent = nullptr);
    ~WordPronouncer() override;

    // `accent` none: both clips in the settings' accent order; given: only that accent's clip.
    virtual QCoro::Task<> speakWord(QString word, std::optional<PronunciationAccent> accent,
        std::optional<QString> glimraId, qint64 media);
    // The word, with the shown entry's lexicon id and recordings when that entry is this word
    // (compared trimmed and case-folded); without one, or for another word, speech and clips by
    // spelling only.
    QCoro::Task<> speakWordOf(
        const QString &word, std::optional<PronunciationAccent> accent, const DictEntry *shown);
    // `clip` "ex" or "ex2" names the example's recording; anything else means speech only.
    virtual QCoro::Task<> speakExample(
        QString text, std::optional<QString> glimraId, std::optional<QString> clip);
    // Silences the clip and the speech and cancels what was about to start.
    virtual QCoro::Task<> stop();
    // Also releases the clip player; the next clip makes a new one.
    QCoro::Task<> dispose();

    TtsSpeaker *speaker() const { return m_tts; }
    AudioEngine *clipPlayer() const { return m_player; }
    quint64 generation() const { return m_generation; }

private:
    QCoro::Task<> speakWith(QString text, QStringList urls, std::optional<PronunciationAccent> accent);
    QCoro::Task<> playClip(QString url, quint64 generation);
    PronunciationAccent orderAccent(std::optional<PronunciationAccent> accent) const;

    Dependencies m_deps;
    TtsSpeaker *m_tts = nullptr;
    QPointer<AudioEngine> m_player;
    quint64 m_generation = 0;
};
