/*
 * Parses transcript and translation bodies into sentences sorted by start time. parseSentences
 * reads the transcript first, then the translation into a map by idx, and joinTranslation merges
 * the two and sorts. Whole bodies are streamed through one JsonScanner that the scan functions
 * share and move forward, so a scan function has to consume the value it was called on even when
 * it drops the result. The two fromJson-style readers do the same work on parsed objects; both
 * paths meet in fromReal, fromText and boundedTime, and a change to the rules belongs there to
 * keep them in agreement.
 */
#include "models/sentence.h"

#include "models/json_read.h"
#include "utils/json_scanner.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// 2^63, which a double holds exactly. The largest qint64, 2^63 - 1, has no exact double, so the
// upper test in fromReal is >= against this value while the lower one is a plain <.
constexpr double int64Limit = 9223372036854775808.0;

// Missing and OutOfRange are kept apart because words treat them differently: a missing time
// becomes 0, an out-of-range time drops the word. For a sentence either one drops the item.
enum class IntState { Missing, Ok, OutOfRange };

// `value` is 0 unless the state is Ok; the word readers rely on this when they copy it for a
// Missing time.
struct IntRead {
    IntState state = IntState::Missing;
    qint64 value = 0;
};

// Rounds before testing the range, so the number tested is the one that is cast: 2.5 gives 3 and
// -2.5 gives -3.
IntRead fromReal(double d)
{
    const double r = std::round(d); // halves away from zero
    // NaN compares false with both limits, so only isfinite stops it. Casting a double outside the
    // range of qint64 is undefined behaviour, hence the test before the cast.
    if (!std::isfinite(r) || r < -int64Limit || r >= int64Limit)
        return { IntState::OutOfRange, 0 };
    return { IntState::Ok, qint64(r) };
}

IntRead fromText(const QString &text)
{
    if (const auto n = JsonRead::parseDecimal(text))
        return { IntState::Ok, *n };
    // Digits that do not fit 64 bits are out of range, not merely unreadable.
    const QString t = text.trimmed();
    // One sign may lead. An empty text or a lone "-" has no digits after it and stays Missing.
    qsizetype i = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
    if (i >= t.size())
        return {};
    for (; i < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9')
            return {};
    // Reached only by pure digits that parseDecimal refused, such as a number of thirty nines.
    return { IntState::OutOfRange, 0 };
}

// A time is a number of milliseconds within the bound; one beyond is out of range.
IntRead boundedTime(IntRead r)
{
    // The bound itself is allowed: 1099511627776 passes, 1099511627777 does not. Missing goes
    // through unchanged.
    if (r.state == IntState::Ok && (r.value > maxTranscriptTimeMs || r.value < -maxTranscriptTimeMs))
        return { IntState::OutOfRange, 0 };
    return r;
}

// The counterpart of scanInt for a value that is already parsed; both must give the same state for
// the same JSON.
IntRead classify(const QJsonValue &v)
{
    if (v.isDouble()) {
        if (const auto n = JsonRead::exactInteger(v))
            return { IntState::Ok, *n };
        return fromReal(v.toDouble());
    }
    if (v.isString())
        return fromText(v.toString());
    return {}; // null, booleans, lists and objects never read as integers
}

// Reads the value at the scanner's position as an integer. A failed read gives Missing here;
// parseTranscript and parseTranslationByIdx find broken input later with atEnd.
IntRead scanInt(JsonScanner &s)
{
    switch (s.peek()) {
    case JsonScanner::Kind::Number: {
        JsonScanner::Number n;
        if (!s.readNumber(n))
            return {};
        return n.isInteger ? IntRead { IntState::Ok, n.integer } : fromReal(n.real);
    }
    case JsonScanner::Kind::String: {
        QString t;
        if (!s.readString(t))
            return {};
        return fromText(t);
    }
    default:
        // The value is of no use but must still be passed over, or the caller's next key would be
        // looked for in the wrong place.
        s.skipValue();
        return {};
    }
}

// The text form, as JsonRead::text gives it for a parsed value.
void scanText(JsonScanner &s, QString &out)
{
    switch (s.peek()) {
    case JsonScanner::Kind::String:
        s.readString(out);
        return;
    case JsonScanner::Kind::Number: {
        JsonScanner::Number n;
        // Integers are printed from the integer field, so large ones keep all their digits; other
        // numbers get the shortest form that reads back as the same double.
        if (s.readNumber(n))
            out = n.isInteger ? QString::number(n.integer)
                              : QString::number(n.real, 'g', QLocale::FloatingPointShortest);
        return;
    }
    case JsonScanner::Kind::Bool: {
        bool b = false;
        if (s.readBool(b))
            out = b ? QStringLiteral("true") : QStringLiteral("false");
        return;
    }
    case JsonScanner::Kind::Object:
    case JsonScanner::Kind::Array: {
        QByteArrayView raw;
        // Parsing the raw bytes again and writing them compactly gives QJsonDocument's own form:
        // spaces go and object keys come out sorted, so {"b": 1, "a": 2} becomes {"a":2,"b":1}.
        if (s.skipValue(&raw))
            out = QString::fromUtf8(
                QJsonDocument::fromJson(raw.toByteArray()).toJson(QJsonDocument::Compact));
        return;
    }
    default:
        // Clearing matters when a key is repeated: a later null replaces the earlier text instead
        // of leaving it.
        out.clear();
        s.skipValue();
        return;
    }
}

// Keys are compared a million times in a long transcript: sizes first, then a fixed-length compare.
template<std::size_t N> bool keyIs(QByteArrayView key, const char (&name)[N])
{
    // N counts the closing zero, so "text" has N = 5 and four bytes are compared. The size test
    // also keeps memcmp inside the key.
    return key.size() == qsizetype(N - 1) && std::memcmp(key.data(), name, N - 1) == 0;
}

// Word texts repeat across a transcript ("the", "and", names): equal unescaped bodies share
// one string, which saves an allocation and a conversion for most words. The table is only a
// cache, so it stays cheap whatever the texts: its hash is seeded afresh for each document, and
// a text that finds no slot within a few probes is simply decoded on its own.
class WordTexts {
public:
    // Looks the raw bytes up before any decoding. A hit hands out the stored QString, which shares
    // its data; a miss decodes the body and stores it in the free slot where the search ended.
    void read(JsonScanner &s, QString &out)
    {
        if (s.peek() != JsonScanner::Kind::String) {
            scanText(s, out);
            return;
        }
        QByteArrayView body;
        bool escaped = false;
        bool ascii = false;
        if (!s.readStringView(body, escaped, ascii))
            return;
        // The table compares raw bytes, so only bodies whose bytes are the text itself may enter
        // it.
        if (escaped || body.size() > maxShared) {
            s.decodeString(body, escaped, ascii, out);
            return;
        }
        const quint32 hash = quint32(qHashBits(body.data(), size_t(body.size()), m_seed));
        // The mask replaces a modulo and works only while the slot count is a power of two: with
        // 1024 slots, hash 5000 starts at slot 904.
        const size_t mask = m_slots.size() - 1;
        size_t at = hash & mask;
        qsizetype probes = 0;
        // Ends in one of three ways: a match returns, a free slot leaves `at` on the place to
        // fill, or the sixteenth occupied slot breaks out with probes equal to maxProbes.
        for (; m_slots[at].data; at = (at + 1) & mask) {
            const Slot &slot = m_slots[at];
            if (slot.hash == hash && slot.size == body.size()
                && std::memcmp(slot.data, body.data(), size_t(body.size())) == 0) {
                out = slot.text;
                return;
            }
            if (++probes == maxProbes)
                break;
        }
        // With all probes used up, `at` still points to another text's slot, so storing there
        // would overwrite it. A body that fails to decode is not stored either.
        if (!s.decodeString(body, escaped, ascii, out) || probes == maxProbes)
            return;
        // The slot keeps a pointer into the document, so the document's bytes must outlive this
        // table.
        m_slots[at] = { body.data(), body.size(), hash, out };
        // With 1024 slots the 513th entry triggers growth. Keeping half the slots free keeps the
        // probe runs short.
        if (++m_used * 2 > m_slots.size())
            grow();
    }

private:
    // Counted in UTF-8 bytes, not characters.
    static constexpr qsizetype maxShared = 40;
    static constexpr qsizetype maxProbes = 16;

    // Open addressing, at most half full; the bytes are views into the document being parsed.
    struct Slot {
        // Null marks a free slot.
        const char *data = nullptr;
        qsizetype size = 0;
        quint32 hash = 0;
        QString text;
    };

    // Doubles the table and places the entries again by their stored hash, without reading the
    // document's bytes.
    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        // Counted anew below, since some entries may not find a place.
        m_used = 0;
        for (Slot &slot : old) {
            if (!slot.data)
                continue;
            size_t at = slot.hash & mask;
            qsizetype probes = 0;
            // Tries the same sixteen slots that read() would search, so an entry that is kept can
            // be found again.
            while (m_slots[at].data && ++probes < maxProbes)
                at = (at + 1) & mask;
            if (m_slots[at].data)
                continue; // dropped from the cache
            m_slots[at] = std::move(slot);
            ++m_used;
        }
    }

    size_t m_seed = size_t(QRandomGenerator::global()->generate64());
    // The starting size must be a power of two; see the mask in read().
    std::vector<Slot> m_slots = std::vector<Slot>(1024);
    size_t m_used = 0;
};

// Keys are read expecting the order the backend writes them in (any order is still read).
enum class WordKey { Text, Start, End };
enum class SentenceKey { Idx, Start, End, Text, Words };

// Gives the scanner the key it will probably meet next. The guess is only a hint: scanWord still
// compares the key that was returned.
bool nextWordKey(JsonScanner &s, QByteArrayView &key, WordKey expected)
{
    switch (expected) {
    case WordKey::Text:
        return s.nextKey(key, "\"text\"");
    case WordKey::Start:
        return s.nextKey(key, "\"start_ms\"");
    case WordKey::End:
        break;
    }
    return s.nextKey(key, "\"end_ms\"");
}

bool nextSentenceKey(JsonScanner &s, QByteArrayView &key, SentenceKey expected)
{
    switch (expected) {
    case SentenceKey::Idx:
        return s.nextKey(key, "\"idx\"");
    case SentenceKey::Start:
        return s.nextKey(key, "\"start_ms\"");
    case SentenceKey::End:
        return s.nextKey(key, "\"end_ms\"");
    case SentenceKey::Text:
        return s.nextKey(key, "\"text\"");
    case SentenceKey::Words:
        break;
    }
    return s.nextKey(key, "\"words\"");
}

// Streaming form of SubtitleWord::fromJson, with the same rules for missing and out-of-range
// times. A repeated key overwrites the earlier value.
void scanWord(JsonScanner &s, std::vector<SubtitleWord> &out, WordTexts &texts)
{
    SubtitleWord w;
    IntRead start;
    IntRead end;
    QByteArrayView key;
    WordKey expected = WordKey::Text;
    s.enterObject();
    while (nextWordKey(s, key, expected)) {
        if (keyIs(key, "text")) {
            texts.read(s, w.text);
            expected = WordKey::Start;
        } else if (keyIs(key, "start_ms")) {
            start = boundedTime(scanInt(s));
            expected = WordKey::End;
        } else if (keyIs(key, "end_ms")) {
            end = boundedTime(scanInt(s));
            expected = WordKey::Text;
        } else {
            s.skipValue();
        }
    }
    // Tested after the loop, not inside it, so that the object of a dropped word has been read to
    // its end.
    if (start.state == IntState::OutOfRange || end.state == IntState::OutOfRange)
        return;
    w.startMs = start.value;
    w.endMs = end.value;
    out.push_back(std::move(w));
}

// `words` is scratch space shared by all sentences: each line's list is then allocated at its
// final size.
void scanSentence(JsonScanner &s, QList<Sentence> &out, WordTexts &texts, std::vector<SubtitleWord> &words)
{
    Sentence sentence;
    IntRead idx;
    IntRead start;
    IntRead end;
    QByteArrayView key;
    SentenceKey expected = SentenceKey::Idx;
    s.enterObject();
    while (nextSentenceKey(s, key, expected)) {
        if (keyIs(key, "idx")) {
            // Not a time, so the whole 64-bit range is accepted.
            idx = scanInt(s);
            expected = SentenceKey::Start;
        } else if (keyIs(key, "start_ms")) {
            start = boundedTime(scanInt(s));
            expected = SentenceKey::End;
        } else if (keyIs(key, "end_ms")) {
            end = boundedTime(scanInt(s));
            expected = SentenceKey::Text;
        } else if (keyIs(key, "text")) {
            scanText(s, sentence.text);
            expected = SentenceKey::Words;
        } else if (keyIs(key, "words")) {
            expected = SentenceKey::Idx;
            // A repeated "words" key replaces the earlier list, and one that is not an array
            // leaves the list empty.
            sentence.words.clear();
            if (s.peek() != JsonScanner::Kind::Array) {
                s.skipValue();
                continue;
            }
            s.enterArray();
            // Clearing a vector keeps its capacity, so later sentences reuse the storage.
            words.clear();
            while (s.nextItem()) {
                if (s.peek() == JsonScanner::Kind::Object)
                    scanWord(s, words, texts);
                else
                    s.skipValue();
            }
            if (!words.empty()) {
                QList<SubtitleWord> list(qsizetype(words.size()));
                std::move(words.begin(), words.end(), list.begin());
                sentence.words = std::move(list);
            }
        } else {
            s.skipValue();
        }
    }
    // Only these three are required; a sentence without text or words is kept.
    if (idx.state != IntState::Ok || start.state != IntState::Ok || end.state != IntState::Ok)
        return;
    sentence.idx = idx.value;
    sentence.startMs = start.value;
    sentence.endMs = end.value;
    out.append(std::move(sentence));
}

} // namespace

// A null "start_ms" gives a word starting at 0, while 1e20 gives no word.
std::optional<SubtitleWord> SubtitleWord::fromJson(const QJsonObject &json)
{
    const IntRead start = boundedTime(classify(json.value(QLatin1String("start_ms"))));
    const IntRead end = boundedTime(classify(json.value(QLatin1String("end_ms"))));
    if (start.state == IntState::OutOfRange || end.state == IntState::OutOfRange)
        return std::nullopt;
    SubtitleWord w;
    w.text = JsonRead::text(json.value(QLatin1String("text")));
    w.startMs = start.value;
    w.endMs = end.value;
    return w;
}

Sentence Sentence::copyWith(std::optional<QString> newText, std::optional<QString> newTranslation,
    std::optional<QList<SubtitleWord>> newWords) const
{
    // Copying is cheap: the strings and the word list share their data with the original until one
    // side is changed.
    Sentence s = *this;
    if (newText)
        s.text = std::move(*newText);
    if (newTranslation)
        s.translation = std::move(newTranslation);
    if (newWords)
        s.words = std::move(*newWords);
    return s;
}

std::optional<Sentence> Sentence::fromTranscriptJson(const QJsonObject &json)
{
    const IntRead idx = classify(json.value(QLatin1String("idx")));
    const IntRead start = boundedTime(classify(json.value(QLatin1String("start_ms"))));
    const IntRead end = boundedTime(classify(json.value(QLatin1String("end_ms"))));
    if (idx.state != IntState::Ok || start.state != IntState::Ok || end.state != IntState::Ok)
        return std::nullopt;
    Sentence s;
    s.idx = idx.value;
    s.startMs = start.value;
    s.endMs = end.value;
    s.text = JsonRead::text(json.value(QLatin1String("text")));
    // A word with an out-of-range time is left out on its own; the sentence stays.
    for (const QJsonObject &w : JsonRead::objects(json.value(QLatin1String("words"))))
        if (auto word = SubtitleWord::fromJson(w))
            s.words.append(std::move(*word));
    return s;
}

namespace TranscriptJson {

// Applies no time bound and folds Missing and OutOfRange into one empty result.
std::optional<qint64> readInt(const QJsonValue &value)
{
    const IntRead r = classify(value);
    if (r.state != IntState::Ok)
        return std::nullopt;
    return r.value;
}

std::optional<QList<Sentence>> parseTranscript(QByteArrayView json)
{
    JsonScanner s(json, maxNesting);
    if (s.peek() != JsonScanner::Kind::Array)
        return std::nullopt;
    QList<Sentence> out;
    out.reserve(json.size() / 512); // about 600 bytes a sentence with word timings
    s.enterArray();
    // Lives for this call only, as its slots point into `json`.
    WordTexts texts;
    std::vector<SubtitleWord> words;
    words.reserve(64);
    while (s.nextItem()) {
        if (s.peek() == JsonScanner::Kind::Object)
            scanSentence(s, out, texts, words);
        else
            s.skipValue();
    }
    // The loops above simply stop when the scanner cannot go on, so this is where truncated or
    // malformed input shows; the sentences read so far are then discarded.
    if (!s.atEnd())
        return std::nullopt;
    return out;
}

QHash<qint64, QString> parseTranslationByIdx(QByteArrayView json)
{
    QHash<qint64, QString> out;
    if (json.isEmpty())
        return out;
    JsonScanner s(json, maxNesting);
    if (s.peek() != JsonScanner::Kind::Array)
        return out;
    s.enterArray();
    while (s.nextItem()) {
        if (s.peek() != JsonScanner::Kind::Object) {
            s.skipValue();
            continue;
        }
        IntRead idx;
        QString text;
        QByteArrayView key;
        s.enterObject();
        while (s.nextKey(key)) {
            if (keyIs(key, "idx"))
                idx = scanInt(s);
            else if (keyIs(key, "text"))
                scanText(s, text);
            else
                s.skipValue();
        }
        // An empty text is not inserted, so it cannot erase an earlier one: idx 4 with "a" and
        // then idx 4 with "" keeps "a".
        if (idx.state == IntState::Ok && !text.isEmpty())
            out.insert(idx.value, text);
    }
    // A body that breaks off gives no translations at all rather than the part already read.
    if (!s.atEnd())
        return {};
    return out;
}

// A sentence whose idx is not in the map keeps the translation it came with.
QList<Sentence> joinTranslation(QList<Sentence> sentences, const QHash<qint64, QString> &byIdx)
{
    if (!byIdx.isEmpty())
        for (Sentence &s : sentences)
            if (const auto it = byIdx.constFind(s.idx); it != byIdx.constEnd())
                s.translation = *it;
    const auto byStart = [](const Sentence &a, const Sentence &b) { return a.startMs < b.startMs; };
    // Input already in order skips the sort. Otherwise starts of 0, 500, 200 become 0, 200, 500.
    if (!std::is_sorted(sentences.cbegin(), sentences.cend(), byStart))
        std::stable_sort(sentences.begin(), sentences.end(), byStart);
    return sentences;
}

} // namespace TranscriptJson

QList<Sentence> parseSentences(QByteArrayView transcript, std::optional<QByteArrayView> translation)
{
    std::optional<QList<Sentence>> parsed = TranscriptJson::parseTranscript(transcript);
    if (!parsed)
        return {};
    // An unreadable translation gives an empty map, so the sentences still come back, just without
    // translations.
    return TranscriptJson::joinTranslation(std::move(*parsed),
        translation ? TranscriptJson::parseTranslationByIdx(*translation) : QHash<qint64, QString>());
}
