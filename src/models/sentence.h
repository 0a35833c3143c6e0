#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The times a transcript may carry: within +-2^40 ms (about 35 years), so that sums, gaps and
// midpoints of two times never leave 64 bits. A time beyond reads as a number outside 64 bits.
constexpr qint64 maxTranscriptTimeMs = qint64(1) << 40;

// One timed word of a subtitle line. Times are milliseconds of the transcript's audio.
struct SubtitleWord {
    QString text;
    qint64 startMs = 0;
    qint64 endMs = 0;
    bool corrected = false; // rebuilt by the correction applier

    // A missing or unreadable time reads as 0. A time that is a number outside 64 bits or past
    // maxTranscriptTimeMs gives no word at all: 0 would put the word at the start of the episode.
    static std::optional<SubtitleWord> fromJson(const QJsonObject &json);

    friend bool operator==(const SubtitleWord &, const SubtitleWord &) = default;
};

// One subtitle line. Times are milliseconds of the transcript's audio, not of the played
// audio (SubtitleTimeMapper converts).
struct Sentence {
    qint64 idx = 0; // joins translations and sentence-level corrections
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text; // original language, never absent
    std::optional<QString> translation;
    QList<SubtitleWord> words; // transcript order, may be empty

    // A copy with the same idx and times; an argument not given keeps the current value
    // (so a translation can be replaced but not removed this way).
    Sentence copyWith(std::optional<QString> newText = std::nullopt,
        std::optional<QString> newTranslation = std::nullopt,
        std::optional<QList<SubtitleWord>> newWords = std::nullopt) const;

    // One transcript item; none when "idx", "start_ms" or "end_ms" has no usable value.
    static std::optional<Sentence> fromTranscriptJson(const QJsonObject &json);

    friend bool operator==(const Sentence &, const Sentence &) = default;
};

// The transcript and translation files. Integers are read by one rule: a JSON integer as it
// is, another number rounded half away from zero, anything else parsed from its text form
// ("7" gives 7); a number outside 64 bits is no value, never a cast. Times past
// maxTranscriptTimeMs count as outside: the item (sentence or word) is dropped.
namespace TranscriptJson {

// A transcript is four containers deep (lines, a line, its words, a word); a body nested
// deeper than this is refused at once instead of being read to its end.
inline constexpr int maxNesting = 32;

// The sentences of a transcript body in file order, or none when the body is not a JSON
// array (empty, truncated, an HTML page, an object). Items without a usable "idx",
// "start_ms" or "end_ms" are dropped; non-object items are skipped. Containers nested past
// `maxNesting` make the body invalid.
std::optional<QList<Sentence>> parseTranscript(QByteArrayView json);

// Sentence index -> translated text. Empty for an absent, invalid or non-array body; an
// entry needs an idx and a non-empty text; a later idx replaces an earlier one.
QHash<qint64, QString> parseTranslationByIdx(QByteArrayView json);

// Gives each sentence its translation by idx, then sorts by start (equal starts keep their
// order).
QList<Sentence> joinTranslation(QList<Sentence> sentences, const QHash<qint64, QString> &byIdx);

// The integer reading rule for one value (shared with the tests' reference reading).
std::optional<qint64> readInt(const QJsonValue &value);

} // namespace TranscriptJson

// The transcript with its translation joined, sorted by start (equal starts keep file
// order). Never fails: a body that is not a JSON array gives no sentences, and then the
// translation is not read.
QList<Sentence> parseSentences(
    QByteArrayView transcript, std::optional<QByteArrayView> translation = std::nullopt);
