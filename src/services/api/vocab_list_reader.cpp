/*
 * Reads vocabulary items straight from the bytes of a JSON answer, without building a JSON tree.
 * It accepts only a narrow, strictly checked form; anything else ends in NotPlain, which becomes
 * nullopt so that the caller can use a general reader. read() and readShared() differ only in
 * element type and both run readAnswer(): one Parser walks the envelope and marks where each
 * wanted list lies, then a fresh Parser reads each list, large ones after the first on workers,
 * and the results are joined in key order. The body's bytes must stay unchanged until the call
 * returns.
 */
#include "services/api/vocab_list_reader.h"

#include "models/json_read.h"
#include "utils/date_text.h"
#include "utils/json_scanner.h"
#include "utils/text_spaces.h"

#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

using namespace Qt::StringLiterals;

namespace VocabListReader {

namespace {

// skip() counts the lists and objects around a value and gives up past this number, which bounds
// its recursion on deeply nested input.
constexpr int maxDepth = 64;
constexpr qsizetype maxTextBytes = 1024 * 1024;
// Repeating fields share their texts: at most this many distinct ones, each this short.
constexpr qsizetype maxSharedTexts = 4096;
constexpr qsizetype maxSharedTextBytes = 256;

// Thrown when the answer leaves the plain shape; the caller reads it the general way.
struct NotPlain { };

// Being [[noreturn]], it may end a function that returns a value, as in listExtent(), and a failed
// check needs no return of its own.
[[noreturn]] void notPlain()
{
    throw NotPlain {};
}

// A value where text or a number is read. Lists, objects and numbers that are not plain
// integers are not plain.
struct Scalar {
    enum Kind { Absent, Null, Bool, Int, String } kind = Absent;
    bool boolean = false;
    qint64 number = 0;
    QString string;

    bool none() const { return kind == Absent || kind == Null; }
    // A number or a bool where text is expected is written out, so an id of 42 reads as "42"; null
    // gives a null string.
    QString text() const
    {
        switch (kind) {
        case String:
            return string;
        case Int:
            return QString::number(number);
        case Bool:
            return boolean ? u"true"_s : u"false"_s;
        default:
            return {};
        }
    }
    // Blank text counts as no value: it is trimmed to nothing and gives nullopt, just as null
    // does.
    std::optional<QString> nullableText() const
    {
        if (none())
            return std::nullopt;
        QString t = TextSpaces::trimmed(text());
        if (t.isEmpty())
            return std::nullopt;
        return t;
    }
    // A number in quotes is accepted too: its text goes to parseDecimal(). An unquoted 1.5 never
    // gets here, as integer() rejects the point and with it the whole answer.
    std::optional<qint64> roundedInt() const
    {
        if (none())
            return std::nullopt;
        if (kind == Int)
            return number;
        return JsonRead::parseDecimal(text());
    }
    std::optional<QDateTime> time() const
    {
        const QString t = text().trimmed();
        if (t.isEmpty())
            return std::nullopt;
        return DateText::parseIso8601(t);
    }
};

// The order must match itemFieldNames, since fieldOf() returns an index that is used as this enum.
// item() also keeps one bit per field in a 32-bit mask, so there can be at most 32 fields.
enum ItemField {
    Id,
    Word,
    Phonetic,
    Definition,
    Senses,
    EpisodeId,
    TimestampMs,
    ContextSentence,
    WordStatus,
    NextReviewAt,
    CreatedAt,
    ShowId,
    RssGuid,
    AudioUrl,
    EpisodeTitle,
    EpisodeDurationMs,
    ShowTitle,
    ShowCoverUrl,
    GlimraId,
    GlimraMedia,
    ItemFieldCount
};

// Too many names fail to compile, but a missing one shifts the later names and leaves a null entry
// at the end, so add a field at the same place in both lists.
constexpr const char *itemFieldNames[ItemFieldCount]
    = { "id", "word", "phonetic", "definition", "senses", "episode_id", "timestamp_ms", "context_sentence",
          "word_status", "next_review_at", "created_at", "show_id", "rss_guid", "audio_url", "episode_title",
          "episode_duration_ms", "show_title", "show_cover_url", "glimra_id", "glimra_media" };

constexpr const char *senseFieldNames[]
    = { "part_of_speech", "definition", "definition_en", "example", "example_translation" };
constexpr int senseFieldCount = int(std::size(senseFieldNames));

// Fields whose values repeat across a learner's words: the words of one episode share its show
// and episode fields, and a status is one of three.
constexpr bool sharedField(int field)
{
    // A field whose values hardly repeat does not belong here: it would use up the 4096 places,
    // after which new texts are no longer shared.
    switch (field) {
    case EpisodeId:
    case WordStatus:
    case ShowId:
    case RssGuid:
    case AudioUrl:
    case EpisodeTitle:
    case ShowTitle:
    case ShowCoverUrl:
        return true;
    default:
        return false;
    }
}

// Keys are compared as raw bytes, case included; among the item names "word" gives 1, which is
// Word, and an unknown key gives -1.
template<size_t N> int fieldOf(QByteArrayView key, const char *const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (key == QByteArrayView(names[i]))
            return int(i);
    return -1;
}

// A cursor over bytes it does not own: m_at only moves forward, and each reader leaves it just
// after what it read. One Parser serves either answer() or list(), from the start of its bytes.
class Parser {
public:
    explicit Parser(QByteArrayView body)
        : m_at(body.data())
        , m_end(body.data() + body.size())
    { }

    // The envelope, with each key's list as it stands in the body (empty when the key is
    // missing or not a list); the lists themselves are read by list().
    std::vector<QByteArrayView> answer(std::initializer_list<QLatin1StringView> keys)
    {
        expect('{');
        bool seenCode = false, seenMessage = false, seenData = false;
        // Judged only after the whole object is read, since code may stand after data; a code that
        // is missing, text, null or a bool lets the answer pass.
        std::optional<qint64> code;
        std::vector<QByteArrayView> lists(keys.size());
        if (!eat('}')) {
            do {
                const QByteArrayView key = this->key();
                expect(':');
                if (key == "code") {
                    once(seenCode);
                    const Scalar c = scalar(1);
                    if (c.kind == Scalar::Int)
                        code = c.number;
                } else if (key == "data") {
                    once(seenData);
                    // A data that is null or otherwise no object leaves every list empty, and with
                    // code 0 the answer still reads as a success with no items.
                    if (peek() == '{')
                        data(keys, lists);
                    else
                        skip(1);
                } else {
                    if (key == "message")
                        once(seenMessage);
                    skip(1);
                }
            } while (eat(','));
            expect('}');
        }
        whitespace();
        if (m_at != m_end)
            notPlain();
        // A refusal carries its message: the general reader throws it.
        if (code && *code != 0)
            notPlain();
        return lists;
    }

    // A whole list from answer(), and nothing after it.
    template<typename Item> QList<Item> list()
    {
        QList<Item> out;
        items(out);
        whitespace();
        if (m_at != m_end)
            notPlain();
        return out;
    }

private:
    const char *m_at;
    const char *m_end;
    // The texts of repeating fields by their bytes in the body (which outlives the parser).
    QHash<QByteArrayView, QString> m_shared;

    static void once(bool &seen)
    {
        if (seen)
            notPlain();
        seen = true;
    }

    void whitespace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    // The next byte that is not whitespace, without taking it. The end of the bytes throws here,
    // so eat() returning false always means that some other byte stands there.
    char peek()
    {
        whitespace();
        if (m_at >= m_end)
            notPlain();
        return *m_at;
    }
    bool eat(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void expect(char c)
    {
        if (!eat(c))
            notPlain();
    }

    void data(std::initializer_list<QLatin1StringView> keys, std::vector<QByteArrayView> &lists)
    {
        expect('{');
        std::vector<bool> seen(keys.size());
        if (eat('}'))
            return;
        do {
            const QByteArrayView key = this->key();
            expect(':');
            qsizetype index = -1;
            for (qsizetype i = 0; i < qsizetype(keys.size()); ++i)
                if (key == QByteArrayView((keys.begin() + i)->data(), (keys.begin() + i)->size()))
                    index = i;
            if (index < 0) {
                skip(2);
                // In a do-while, continue goes on to the condition, so the comma is still taken.
                continue;
            }
            if (seen[index])
                notPlain();
            seen[index] = true;
            if (peek() == '[')
                lists[index] = listExtent();
            else
                skip(2);
        } while (eat(','));
        expect('}');
    }

    // From a list's opening bracket to its closing one, by brackets and quotes alone: the
    // list is read strictly later, and must then end exactly there.
    QByteArrayView listExtent()
    {
        const char *start = m_at;
        // For [{"a":"]"}] the depth goes to 1 and 2, the quoted bracket is passed over, then come
        // 1 and 0, and the view covers all of it. A "}" that closes a "[" is not noticed here, but
        // the strict read rejects it.
        qsizetype depth = 0;
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"') {
                while (m_at < m_end && *m_at != '"') {
                    // An escape is stepped over as two bytes so that \" does not end the text;
                    // both must be there.
                    if (*m_at == '\\' && m_end - m_at < 2)
                        notPlain();
                    m_at += *m_at == '\\' ? 2 : 1;
                }
                if (m_at >= m_end)
                    notPlain();
                ++m_at;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if ((c == ']' || c == '}') && --depth == 0) {
                return QByteArrayView(start, m_at - start);
            }
        }
        notPlain();
    }

    template<typename Item> void items(QList<Item> &out)
    {
        expect('[');
        if (eat(']'))
            return;
        // About 250 bytes a word: one allocation for the list in place of a dozen.
        out.reserve(std::max<qsizetype>(16, (m_end - m_at) / 256));
        do {
            if (peek() == '{') {
                if constexpr (std::is_same_v<Item, PodcastVocabItem>)
                    out.append(item());
                else
                    out.append(std::make_shared<const PodcastVocabItem>(item()));
            } else {
                skip(3);
            }
        } while (eat(','));
        expect(']');
    }

    PodcastVocabItem item()
    {
        expect('{');
        PodcastVocabItem v;
        if (eat('}'))
            return v;
        // Bit n stands for ItemField n, so a second "word" finds bit 1 set and gives up. Unknown
        // keys are not tracked and may repeat.
        quint32 seen = 0;
        do {
            const QByteArrayView key = this->key();
            expect(':');
            const int field = fieldOf(key, itemFieldNames);
            if (field < 0) {
                skip(4);
                continue;
            }
            if (seen & (1u << field))
                notPlain();
            seen |= 1u << field;
            if (field == Senses) {
                if (peek() == '[')
                    senses(v.senses);
                else
                    skip(4);
                continue;
            }
            // One scalar serves all the remaining fields, and each case converts it; a list or an
            // object in any of them rejects the whole answer.
            const Scalar s = scalar(4, sharedField(field));
            switch (field) {
            case Id:
                v.id = s.text();
                break;
            case Word:
                v.word = s.text();
                break;
            case Phonetic:
                v.phonetic = s.nullableText();
                break;
            case Definition:
                v.definition = s.nullableText();
                break;
            case EpisodeId:
                v.episodeId = s.nullableText();
                break;
            case TimestampMs:
                v.timestampMs = s.roundedInt();
                break;
            case ContextSentence:
                v.contextSentence = s.nullableText();
                break;
            case WordStatus:
                v.wordStatus = s.nullableText();
                break;
            case NextReviewAt:
                v.nextReviewAt = s.time();
                break;
            case CreatedAt:
                v.createdAt = s.time();
                break;
            case ShowId:
                v.showId = s.nullableText();
                break;
            case RssGuid:
                v.rssGuid = s.nullableText();
                break;
            case AudioUrl:
                v.audioUrl = s.nullableText();
                break;
            case EpisodeTitle:
                v.episodeTitle = s.nullableText();
                break;
            case EpisodeDurationMs:
                v.episodeDurationMs = s.roundedInt();
                break;
            case ShowTitle:
                v.showTitle = s.nullableText();
                break;
            case ShowCoverUrl:
                v.showCoverUrl = s.nullableText();
                break;
            case GlimraId:
                v.glimraId = s.nullableText();
                break;
            case GlimraMedia:
                v.glimraMedia = s.roundedInt().value_or(0);
                break;
            default:
                break;
            }
        } while (eat(','));
        expect('}');
        return v;
    }

    void senses(QList<DictSense> &out)
    {
        expect('[');
        if (eat(']'))
            return;
        do {
            if (peek() == '{')
                out.append(sense());
            else
                skip(5);
        } while (eat(','));
        expect(']');
    }

    // Only senses whose fields are all text, null or missing: others take the dictionary
    // entry reader's way.
    DictSense sense()
    {
        expect('{');
        QString values[senseFieldCount];
        bool present[senseFieldCount] = {};
        quint32 seen = 0;
        if (!eat('}')) {
            do {
                const QByteArrayView key = this->key();
                expect(':');
                const int field = fieldOf(key, senseFieldNames);
                if (field < 0) {
                    skip(6);
                    continue;
                }
                if (seen & (1u << field))
                    notPlain();
                seen |= 1u << field;
                // A part of speech is one of a few.
                const Scalar s = scalar(6, field == 0);
                // Null leaves the field absent, just like a missing key; a number or a bool is not
                // plain here, although item() would turn it into text.
                if (s.kind == Scalar::Null)
                    continue;
                if (s.kind != Scalar::String)
                    notPlain();
                values[field] = s.string;
                present[field] = true;
            } while (eat(','));
            expect('}');
        }
        // Trims the last three fields and makes blank ones nullopt; the first two are handed over
        // as they stand, empty when absent.
        const auto optional = [&](int i) -> std::optional<QString> {
            if (!present[i])
                return std::nullopt;
            QString t = TextSpaces::trimmed(values[i]);
            return t.isEmpty() ? std::nullopt : std::optional<QString>(std::move(t));
        };
        return DictSense { values[0], values[1], optional(2), optional(3), optional(4) };
    }

    // A key of printable ASCII without escapes, as it stands in the bytes.
    QByteArrayView key()
    {
        expect('"');
        const char *start = m_at;
        while (m_at < m_end && *m_at != '"') {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c < 0x20 || c >= 0x80 || c == '\\')
                notPlain();
            ++m_at;
        }
        if (m_at >= m_end)
            notPlain();
        const QByteArrayView key(start, m_at - start);
        ++m_at;
        return key;
    }

    // The first byte alone decides the kind. What matches no case goes to integer(), which rejects
    // it unless it is a plain number.
    Scalar scalar(int depth, bool shared = false)
    {
        Scalar s;
        switch (peek()) {
        case '"':
            s.kind = Scalar::String;
            s.string = string(shared);
            break;
        case 't':
            literal("true");
            s.kind = Scalar::Bool;
            s.boolean = true;
            break;
        case 'f':
            literal("false");
            s.kind = Scalar::Bool;
            break;
        case 'n':
            literal("null");
            s.kind = Scalar::Null;
            break;
        case '{':
        case '[':
            notPlain();
        default:
            s.kind = Scalar::Int;
            s.number = integer();
            break;
        }
        Q_UNUSED(depth);
        return s;
    }

    // What follows the word is not looked at: for "truex" the caller then finds x where a comma or
    // a closing bracket must be, and gives up.
    void literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_at) < n || std::memcmp(m_at, word, n) != 0)
            notPlain();
        m_at += n;
    }

    // A plain integer: no fraction, no exponent, no leading zero, no "-0", at most 18 digits
    // (always within 64 bits).
    qint64 integer()
    {
        const bool negative = m_at < m_end && *m_at == '-';
        if (negative)
            ++m_at;
        const char *start = m_at;
        qint64 n = 0;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
            n = n * 10 + (*m_at - '0');
            ++m_at;
            if (m_at - start > 18)
                notPlain();
        }
        const qsizetype digits = m_at - start;
        // "-12" has two digits and gives -12, and "0" passes; "-", "-0" and "07" do not.
        if (digits == 0 || (digits > 1 && *start == '0') || (negative && n == 0))
            notPlain();
        // 12.5 and 1e3 are left to the general reader. A number at the very end fails too, since a
        // closing bracket must still follow it.
        if (m_at >= m_end || *m_at == '.' || *m_at == 'e' || *m_at == 'E')
            notPlain();
        return negative ? -n : n;
    }

    // Anything where the item has no use for it, checked as strictly as what is read.
    void skip(int depth)
    {
        // Callers pass how many lists and objects surround the value: 1 in the envelope, 2 in
        // data, 3 in a list, 4 in an item, 5 in its senses and 6 in a sense. Each list is read by
        // its own Parser, so these counts are written in and not carried over.
        if (depth > maxDepth)
            notPlain();
        switch (peek()) {
        case '{':
            ++m_at;
            if (eat('}'))
                return;
            do {
                key();
                expect(':');
                skip(depth + 1);
            } while (eat(','));
            expect('}');
            return;
        case '[':
            ++m_at;
            if (eat(']'))
                return;
            do
                skip(depth + 1);
            while (eat(','));
            expect(']');
            return;
        default:
            scalar(depth);
        }
    }

    // Four hex digits at p, within the text that ends at `end`.
    static char32_t escapedUnit(const char *&p, const char *end)
    {
        if (end - p < 4)
            notPlain();
        char32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = JsonScannerDetail::hexValue(p[i]);
            if (digit < 0)
                notPlain();
            u = (u << 4) | char32_t(digit);
        }
        p += 4;
        return u;
    }

    // The second test matches the last two code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    static bool noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

    static void put(char16_t *&d, char32_t c)
    {
        if (c >= 0x10000) {
            *d++ = QChar::highSurrogate(c);
            *d++ = QChar::lowSurrogate(c);
        } else {
            *d++ = char16_t(c);
        }
    }

    // m_at just after the opening quote. A `shared` field's values repeat from word to word (a
    // status, a show's title): each distinct text is made once and shared.
    QString string(bool shared = false)
    {
        // scalar() has only peeked, so m_at still stands on the opening quote.
        ++m_at;
        const char *start = m_at;
        // Find the closing quote first: most texts are plain ASCII without escapes (one
        // allocation, no decoding), and the others are decoded into room of their byte size
        // (never fewer UTF-16 units than bytes).
        const char *limit = m_end - start > maxTextBytes ? start + maxTextBytes + 1 : m_end;
        bool ascii = true;
        while (m_at < limit && *m_at != '"') {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c < 0x20)
                notPlain();
            if (c == '\\') {
                if (limit - m_at < 2)
                    notPlain();
                ascii = false;
                m_at += 2;
                continue;
            }
            if (c >= 0x80)
                ascii = false;
            ++m_at;
        }
        // Reaching limit means that the quote is missing or the text is too long. A text of
        // exactly maxTextBytes bytes has its quote at limit - 1 and passes; one byte more puts the
        // quote at limit and fails.
        if (m_at >= limit)
            notPlain();
        const char *end = m_at;
        ++m_at;
        const QByteArrayView raw(start, end - start);
        // The lookup goes by raw bytes, so equal texts written with different escapes get entries
        // of their own. A hit needs no decoding: the same bytes were checked when first stored.
        if (shared) {
            const auto known = m_shared.constFind(raw);
            if (known != m_shared.cend())
                return known.value();
        }
        QString out
            = ascii ? (raw.isEmpty() ? QString(u""_s) : QString::fromLatin1(raw)) : decoded(start, end);
        if (shared && m_shared.size() < maxSharedTexts && raw.size() <= maxSharedTextBytes)
            m_shared.insert(raw, out);
        return out;
    }

    // The text between start and the closing quote at end, with escapes or non-ASCII bytes.
    static QString decoded(const char *p, const char *end)
    {
        // One unit per byte is room enough: an escape turns 2 or 6 bytes into one unit, and a
        // UTF-8 sequence turns 2 or 3 bytes into one, or 4 bytes into two.
        QString out(end - p, Qt::Uninitialized);
        char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
        char16_t *d = begin;
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '\\') {
                // string() stepped over escapes in pairs, so the byte after a backslash always
                // lies before end.
                const char e = p[1];
                p += 2;
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    *d++ = char16_t(e);
                    break;
                case 'b':
                    *d++ = u'\b';
                    break;
                case 'f':
                    *d++ = u'\f';
                    break;
                case 'n':
                    *d++ = u'\n';
                    break;
                case 'r':
                    *d++ = u'\r';
                    break;
                case 't':
                    *d++ = u'\t';
                    break;
                case 'u': {
                    char32_t u = escapedUnit(p, end);
                    if (QChar::isLowSurrogate(u) || u == 0)
                        notPlain();
                    if (QChar::isHighSurrogate(u)) {
                        if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                            notPlain();
                        p += 2;
                        const char32_t low = escapedUnit(p, end);
                        if (!QChar::isLowSurrogate(low))
                            notPlain();
                        u = QChar::surrogateToUcs4(char16_t(u), char16_t(low));
                    }
                    if (noncharacter(u))
                        notPlain();
                    put(d, u);
                    break;
                }
                default:
                    notPlain();
                }
                continue;
            }
            if (c < 0x80) {
                *d++ = char16_t(c);
                ++p;
                continue;
            }
            put(d, utf8(p, end));
        }
        out.truncate(d - begin);
        return out;
    }

    // One UTF-8 sequence, strictly: no overlong forms, surrogates or noncharacters.
    static char32_t utf8(const char *&p, const char *end)
    {
        // The lead byte gives the number of bytes that follow, the first bits of the value and the
        // least value that needs this length. C0, C1 and F5 to FF start no valid sequence and end
        // in the else.
        const unsigned char lead = static_cast<unsigned char>(*p);
        int more;
        char32_t c;
        char32_t least;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            c = lead & 0x07;
            least = 0x10000;
        } else {
            notPlain();
        }
        if (end - p <= more)
            notPlain();
        for (int i = 1; i <= more; ++i) {
            const unsigned char next = static_cast<unsigned char>(p[i]);
            if ((next & 0xC0) != 0x80)
                notPlain();
            // E2 82 AC starts as 0x2, then becomes 0x82 and 0x20AC, the euro sign.
            c = (c << 6) | (next & 0x3F);
        }
        // E0 80 80 would give 0, which is below 0x800 and so an overlong form.
        if (c < least || c > 0x10FFFF || QChar::isSurrogate(c) || noncharacter(c))
            notPlain();
        p += more + 1;
        return c;
    }
};

// Large lists are read side by side; smaller ones are not worth a thread.
constexpr qsizetype minParallelBytes = 256 * 1024;

// NotPlain is caught inside the task, so a worker reports a list that is not plain as nullopt and
// not as an exception.
template<typename Item> std::optional<QList<Item>> readList(QByteArrayView list)
{
    try {
        return Parser(list).list<Item>();
    } catch (const NotPlain &) {
        return std::nullopt;
    }
}

template<typename Item>
std::optional<QList<Item>> readAnswer(QByteArrayView body, std::initializer_list<QLatin1StringView> keys)
{
    std::vector<QByteArrayView> lists;
    try {
        lists = Parser(body).answer(keys);
    } catch (const NotPlain &) {
        return std::nullopt;
    }
    std::vector<std::optional<QList<Item>>> read(lists.size());
    std::vector<std::optional<QFuture<std::optional<QList<Item>>>>> reading(lists.size());
    // The first list is read here, every other large one on a worker of its own. The workers
    // read the caller's bytes: each is waited for before this returns, whatever happens.
    std::exception_ptr failure;
    try {
        // Workers are started before this thread reads its own lists, so that both run at once.
        // Index 0 is left out to give this thread work.
        for (size_t i = 1; i < lists.size(); ++i)
            if (lists[i].size() >= minParallelBytes)
                reading[i] = QtConcurrent::run(&readList<Item>, lists[i]);
        // An empty view stands for a missing key or a value that is no list, and counts as an
        // empty list; readList() would reject it for lacking its bracket.
        for (size_t i = 0; i < lists.size(); ++i)
            if (!reading[i])
                read[i] = lists[i].isEmpty() ? std::optional<QList<Item>>(QList<Item>())
                                             : readList<Item>(lists[i]);
    } catch (...) {
        // Kept back rather than let out at once, because workers may still be reading the caller's
        // bytes.
        failure = std::current_exception();
    }
    for (size_t i = 0; i < lists.size(); ++i)
        if (reading[i])
            read[i] = reading[i]->takeResult();
    if (failure)
        std::rethrow_exception(failure);
    QList<Item> all;
    for (std::optional<QList<Item>> &group : read) {
        // One list that is not plain spoils the whole answer, so the caller never gets only part
        // of the words.
        if (!group)
            return std::nullopt;
        if (all.isEmpty())
            all = std::move(*group);
        else
            all.append(std::move(*group));
    }
    return all;
}

} // namespace

std::optional<QList<PodcastVocabItem>> read(
    QByteArrayView body, std::initializer_list<QLatin1StringView> keys)
{
    return readAnswer<PodcastVocabItem>(body, keys);
}

// Each item is allocated on its own and is const, so several holders can share it without copying.
std::optional<QList<std::shared_ptr<const PodcastVocabItem>>> readShared(
    QByteArrayView body, std::initializer_list<QLatin1StringView> keys)
{
    return readAnswer<std::shared_ptr<const PodcastVocabItem>>(body, keys);
}

} // namespace VocabListReader
