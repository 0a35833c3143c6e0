/*
 * Turns the bytes of an RSS feed into a channel description, a link and a list of episodes. Valid
 * UTF-8 goes straight to the XML reader; other bodies are first decoded to text with an encoding
 * chosen from the leading bytes, the XML declaration or the HTTP charset. Both routes pass through
 * FeedBounds, which may refuse the feed or supply a changed copy, and end in one streaming loop
 * that tracks element depth, gathers the text of an item and maps it to an episode at the item's
 * end tag.
 */
#include "rss_feed_parser.h"

#include "services/logger/log.h"
#include "services/podcast/feed_bounds.h"
#include "services/podcast/shownote_parser.h"
#include "utils/date_text.h"
#include "utils/text_spaces.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <limits>

using namespace Qt::StringLiterals;

namespace RssFeed {
namespace {

// A byte order mark: the decoder name it stands for and the number of bytes to skip before
// decoding.
struct Bom {
    const char *name;
    qsizetype length;
};

std::optional<Bom> byteOrderMark(const QByteArray &b)
{
    auto starts = [&](std::initializer_list<unsigned char> bytes) {
        if (b.size() < qsizetype(bytes.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char c : bytes)
            if (static_cast<unsigned char>(b[i++]) != c)
                return false;
        return true;
    };
    if (starts({ 0xEF, 0xBB, 0xBF }))
        return Bom { "utf-8", 3 };
    if (starts({ 0x00, 0x00, 0xFE, 0xFF }))
        return Bom { "utf-32be", 4 };
    // Must be tested before the UTF-16 little-endian mark, which is the first two bytes of this
    // one.
    if (starts({ 0xFF, 0xFE, 0x00, 0x00 }))
        return Bom { "utf-32le", 4 };
    if (starts({ 0xFE, 0xFF }))
        return Bom { "utf-16be", 2 };
    if (starts({ 0xFF, 0xFE }))
        return Bom { "utf-16le", 2 };
    return std::nullopt;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding label of an ASCII-compatible XML declaration, "" when there is none.
QString declaredEncoding(const QByteArray &b)
{
    qsizetype i = 0;
    while (i < b.size() && i < 4096 && isXmlSpace(b[i]))
        ++i;
    if (!QByteArrayView(b).sliced(i).startsWith("<?xml"))
        return {};
    // The closing ?> has to come within 1024 bytes, so one far down the body isn't taken for the
    // end of the declaration.
    const qsizetype end = b.indexOf("?>", i);
    if (end < 0 || end - i > 1024)
        return {};
    static const QRegularExpression re(uR"(encoding\s*=\s*["']([A-Za-z0-9._:\-]+)["'])"_s);
    const auto m = re.match(QString::fromLatin1(b.constData() + i, end - i));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Lower-cased label mapped to a decoder name; "" for a label that names no usable decoder.
QString canonicalEncoding(const QString &label)
{
    const QString l = TextSpaces::trimmed(label).toLower();
    if (l.isEmpty())
        return {};
    // windows-1252 differs from ISO-8859-1 only in 0x80 to 0x9F, where it has printable characters
    // such as curly quotes instead of control codes, and ASCII is a subset of both. The name is
    // returned without a probe, so decodeBody has to check the decoder itself.
    static const QStringList latin1 = { u"iso-8859-1"_s, u"iso8859-1"_s, u"iso_8859-1"_s, u"latin1"_s,
        u"latin-1"_s, u"l1"_s, u"cp819"_s, u"ibm819"_s, u"us-ascii"_s, u"ascii"_s, u"iso-ir-100"_s,
        u"cp1252"_s, u"windows-1252"_s, u"x-cp1252"_s };
    if (latin1.contains(l))
        return u"windows-1252"_s;
    if (l == u"utf8")
        return u"utf-8"_s;
    QStringDecoder probe(l.toLatin1().constData());
    return probe.isValid() ? l : QString();
}

bool isWideEncoding(const QString &name)
{
    return name.startsWith(u"utf-16") || name.startsWith(u"utf-32") || name == u"ucs-2" || name == u"unicode";
}

} // namespace

// The first source that gives an answer wins: byte order mark, two-byte "<?" pattern, XML
// declaration, HTTP charset, and last UTF-8.
QString detectEncoding(const QByteArray &body, const QString &httpCharset)
{
    if (const auto bom = byteOrderMark(body))
        return QString::fromLatin1(bom->name);
    // UTF-16 without a mark still starts with "<?" in two-byte units.
    if (body.startsWith(QByteArrayView("<\0?\0", 4)))
        return u"utf-16le"_s;
    // The length is spelled out because the pattern contains zero bytes, which would end a plain C
    // string.
    if (body.startsWith(QByteArrayView("\0<\0?", 4)))
        return u"utf-16be"_s;
    // A declaration read as ASCII can't be in a two-byte encoding, whatever it says.
    const QString declared = canonicalEncoding(declaredEncoding(body));
    if (!declared.isEmpty() && !isWideEncoding(declared))
        return declared;
    const QString http = canonicalEncoding(httpCharset);
    // A wide encoding named by the HTTP header is passed over as well, and UTF-8 is used.
    if (!http.isEmpty() && !isWideEncoding(http))
        return http;
    return u"utf-8"_s;
}

QString decodeBody(const QByteArray &body, const QString &httpCharset)
{
    const QString encoding = detectEncoding(body, httpCharset);
    QByteArrayView bytes(body);
    // detectEncoding only names the encoding, so the mark itself has to be cut off here.
    if (const auto bom = byteOrderMark(body))
        bytes = bytes.sliced(bom->length);
    QString text;
    if (encoding == u"utf-8") {
        text = QString::fromUtf8(bytes);
    } else {
        // The whole body is decoded in one call, so no state needs to be carried over. Without a
        // decoder for the name the text is read as UTF-8, where bad bytes become replacement
        // characters instead of an error.
        QStringDecoder decoder(encoding.toLatin1().constData(), QStringDecoder::Flag::Stateless);
        text = decoder.isValid() ? QString(decoder(bytes)) : QString::fromUtf8(bytes);
    }
    // Many real feeds have a stray line before the XML declaration, which XML forbids.
    qsizetype i = 0;
    // The check for values below 0x80 has to come before the cast to char: U+0120 would otherwise
    // be cut to 0x20 and removed as a space.
    while (i < text.size()
        && (text[i] == u'\uFEFF' || (text[i].unicode() < 0x80 && isXmlSpace(char(text[i].unicode())))))
        ++i;
    if (i > 0)
        text.remove(0, i);
    return text;
}

// Minutes east of UTC: "-0800" splits into 08 and 00 and gives -480, "+0530" gives 330. An empty
// or unknown zone counts as UTC, and a number that can't be read counts as 0.
int zoneOffsetMinutes(QStringView zoneText)
{
    const QStringView zone = TextSpaces::trimmedView(zoneText);
    if (zone.isEmpty())
        return 0;
    if (zone[0] == u'+' || zone[0] == u'-') {
        auto whole = [](QStringView s) {
            bool ok = false;
            const int v = s.toInt(&ok);
            return ok ? v : 0;
        };
        const int hours = whole(zone.mid(1, 2));
        const int minutes = whole(zone.mid(3));
        const int sign = zone[0] == u'-' ? -1 : 1;
        return sign * (hours * 60 + minutes);
    }
    static const QHash<QString, int> table = {
        { u"ut"_s, 0 },
        { u"gmt"_s, 0 },
        { u"utc"_s, 0 },
        { u"z"_s, 0 },
        { u"est"_s, -300 },
        { u"edt"_s, -240 },
        { u"cst"_s, -360 },
        { u"cdt"_s, -300 },
        { u"mst"_s, -420 },
        { u"mdt"_s, -360 },
        { u"pst"_s, -480 },
        { u"pdt"_s, -420 },
    };
    return table.value(zone.toString().toLower(), 0);
}

std::optional<QDateTime> parseRfc822Date(QStringView raw)
{
    const QStringView text = TextSpaces::trimmedView(raw);
    if (text.isEmpty())
        return std::nullopt;
    // ISO forms start with a digit or a sign; mail dates mostly with a day name.
    const QChar first = text[0];
    // A mail date without a day name, such as "05 Jan 2024 10:00 GMT", starts with a digit too, so
    // a failed ISO parse goes on to the mail pattern instead of giving up.
    if (first.isDigit() || first == u'+' || first == u'-')
        if (auto iso = DateText::parseIso8601(text))
            return iso;
    // The day name, the seconds and the zone are optional, and a month written in full matches by
    // its first three letters. The pattern has no end anchor, so text after the date is ignored.
    static const QRegularExpression re = [] {
        const QString s = u"["_s + TextSpaces::patternSpaceClass() + u"]"_s;
        return QRegularExpression(u"^(?:[A-Za-z]{3},"_s + s + u"*)?([0-9]{1,2})"_s + s
            + u"+([A-Za-z]{3})[A-Za-z]*"_s + s + u"+([0-9]{2,4})"_s + s
            + u"+([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?(?:"_s + s + u"+([+-][0-9]{4}|[A-Za-z]{1,5}))?"_s);
    }();
    const QString subject = text.toString();
    const auto m = re.match(subject);
    if (!m.hasMatch())
        return std::nullopt;
    static const QStringList months = { u"jan"_s, u"feb"_s, u"mar"_s, u"apr"_s, u"may"_s, u"jun"_s, u"jul"_s,
        u"aug"_s, u"sep"_s, u"oct"_s, u"nov"_s, u"dec"_s };
    // indexOf gives -1 for an unknown name, so 0 means no month and 1 to 12 a real one.
    const int month = int(months.indexOf(m.captured(2).toLower())) + 1;
    if (month == 0)
        return std::nullopt;
    qint64 year = m.capturedView(3).toLongLong();
    // Two-digit years from 70 up belong to the 1900s and the rest to the 2000s: 98 becomes 1998
    // and 24 becomes 2024.
    if (year <= 99)
        year += year > 69 ? 1900 : 2000;
    // The clock time is first taken as UTC and the zone offset then subtracted: 10:00 at -0800 is
    // 10:00 plus 480 minutes, 18:00 UTC. Seconds left out are an empty capture, which converts to
    // 0.
    const qint64 ms
        = DateText::utcMsecs(year, month, m.capturedView(1).toLongLong(), m.capturedView(4).toLongLong(),
              m.capturedView(5).toLongLong(), m.capturedView(6).toLongLong())
        - qint64(zoneOffsetMinutes(m.capturedView(7))) * 60'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Parts are weighted from the right, so "90" is seconds and "1:02:03" gives 3 + 120 + 3600 = 3723
// seconds, returned as 3723000. A part that is empty or not a whole number counts as 0 while the
// others still count; more than three parts give 0.
qint64 parseDurationMs(QStringView raw)
{
    const QStringView text = TextSpaces::trimmedView(raw);
    auto whole = [](QStringView part) -> qint64 {
        part = TextSpaces::trimmedView(part);
        const qsizetype signs = (part.startsWith(u'+') || part.startsWith(u'-')) ? 1 : 0;
        // At most 18 digits are accepted, which fit a qint64, so the conversion below can't
        // overflow.
        if (signs >= part.size() || part.size() - signs > 18)
            return 0;
        for (qsizetype j = signs; j < part.size(); ++j)
            if (part[j] < u'0' || part[j] > u'9')
                return 0;
        return part.toLongLong();
    };
    const auto parts = text.split(u':');
    if (parts.size() > 3)
        return 0;
    static constexpr qint64 weights[] = { 1, 60, 3600 };
    // Hours of 18 digits times 3600 and then 1000 pass 64 bits, so the sum is kept in 128 bits
    // until the range check.
    __int128 seconds = 0;
    for (qsizetype i = 0; i < parts.size(); ++i)
        seconds += __int128(whole(parts[parts.size() - 1 - i])) * weights[i];
    const __int128 ms = seconds * 1000;
    // Nothing that long is a duration.
    if (ms > std::numeric_limits<qint64>::max() || ms < std::numeric_limits<qint64>::min())
        return 0;
    return qint64(ms);
}

namespace {

// Indexes into the arrays of ItemState; FieldCount is their size and has to stay last.
enum Field { Title, Guid, PubDate, Duration, Description, Explicit, FieldCount };

// What has been gathered of one item. The seen flags make the first element of each kind win.
// captureDepth holds the depth of the element whose text is being collected; 0 means none, which
// can't clash because the root element is at depth 1.
struct ItemState {
    bool seen[FieldCount] = {};
    QString text[FieldCount];
    int captureDepth[FieldCount] = {};
    bool enclosureSeen = false;
    QString enclosureUrl;
    bool imageSeen = false;
    QString imageHref;
};

// Compares the name as written, prefix included; -1 for an element that isn't collected as text.
int fieldOf(QStringView name)
{
    if (name == u"title")
        return Title;
    if (name == u"guid")
        return Guid;
    if (name == u"pubDate")
        return PubDate;
    if (name == u"itunes:duration")
        return Duration;
    if (name == u"description")
        return Description;
    if (name == u"itunes:explicit")
        return Explicit;
    return -1;
}

// An item whose enclosure has no url gives no episode. The date and duration are set only when
// their elements were present, and the description is passed on untrimmed.
std::optional<RssEpisode> mapEpisode(const ItemState &item)
{
    const QString audioUrl = TextSpaces::trimmed(item.enclosureUrl);
    if (!item.enclosureSeen || audioUrl.isEmpty())
        return std::nullopt;
    RssEpisode e;
    e.audioUrl = audioUrl;
    const QString guid = TextSpaces::trimmed(item.text[Guid]);
    e.guidIsFallback = guid.isEmpty();
    // The audio URL stands in for a missing guid, so the guid is never empty; guidIsFallback tells
    // the two cases apart.
    e.guid = guid.isEmpty() ? audioUrl : guid;
    e.title = TextSpaces::trimmed(item.text[Title]);
    if (item.seen[PubDate])
        e.publishedAt = parseRfc822Date(item.text[PubDate]);
    if (item.seen[Duration])
        e.durationMs = parseDurationMs(item.text[Duration]);
    e.description = item.text[Description];
    if (item.imageSeen) {
        const QString href = TextSpaces::trimmed(item.imageHref);
        if (!href.isEmpty())
            e.imageUrl = href;
    }
    const QString ex = TextSpaces::trimmed(item.text[Explicit]).toLower();
    e.isExplicit = ex == u"yes" || ex == u"true";
    return e;
}

} // namespace

namespace {

// Longest text kept of a field. A description is kept one unit past what the shownote parser
// reads, so that it still says the text was cut; the other fields are short by nature.
constexpr qsizetype maxShortField = 64 * 1024;
constexpr qsizetype maxHtmlField = Shownote::maxHtmlLength + 1;

// The cap is in UTF-16 units and covers all calls for one field, since its text can arrive in
// several pieces. With 65530 units kept and a cap of 65536, a piece of 100 adds only 6.
void appendCapped(QString &to, QStringView text, qsizetype cap)
{
    if (to.size() < cap)
        to += text.left(cap - to.size());
}

std::optional<ParsedFeed> parseXml(QXmlStreamReader &xml, QString *error)
{
    // Callers may pass a null error when they don't need the reason.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Elements are matched by their written names ("itunes:duration"); namespace processing
    // would only cost time and reject feeds that use a prefix without declaring it.
    xml.setNamespaceProcessing(false);
    ParsedFeed feed;
    int depth = 0;
    bool rootSeen = false;
    bool rssRoot = false;
    bool channelSeen = false;
    bool inChannel = false;
    int channelDepth = 0; // of the first `channel`, wherever it is (RSS 1.0 has it under rdf:RDF)
    bool inItem = false;
    ItemState item;
    // First `description` and `itunes:summary` anywhere in the channel, and the channel's own
    // `link`.
    QString channelText[3];
    bool channelFieldSeen[3] = {};
    int channelCaptureDepth[3] = {};

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = xml.qualifiedName();
            // The root's name only matters after the loop, for choosing the error message.
            if (!rootSeen) {
                rootSeen = true;
                rssRoot = name == u"rss";
            }
            if (!inChannel) {
                if (!channelSeen && name == u"channel") {
                    channelSeen = true;
                    inChannel = true;
                    channelDepth = depth;
                }
                break;
            }
            // Stands before the item test, so a description inside an item also serves as the
            // channel's when none came earlier.
            for (int c = 0; c < 2; ++c) {
                if (!channelFieldSeen[c] && name == (c == 0 ? u"description" : u"itunes:summary")) {
                    channelFieldSeen[c] = true;
                    channelCaptureDepth[c] = depth;
                }
            }
            // Only a direct child of the channel counts, which keeps out the links of items and of
            // the channel image. "atom:link" is a different written name and doesn't match.
            if (!channelFieldSeen[2] && depth == channelDepth + 1 && name == u"link") {
                channelFieldSeen[2] = true;
                channelCaptureDepth[2] = depth;
            }
            // The tag that opens an item leaves the switch here, so the matching below sees only
            // elements inside the item, at whatever depth.
            if (!inItem) {
                if (depth == channelDepth + 1 && name == u"item") {
                    inItem = true;
                    item = ItemState();
                }
                break;
            }
            const int f = fieldOf(name);
            if (f >= 0 && !item.seen[f]) {
                item.seen[f] = true;
                item.captureDepth[f] = depth;
            } else if (!item.enclosureSeen && name == u"enclosure") {
                item.enclosureSeen = true;
                item.enclosureUrl = xml.attributes().value(QLatin1String("url")).toString();
            } else if (!item.imageSeen && name == u"itunes:image") {
                item.imageSeen = true;
                item.imageHref = xml.attributes().value(QLatin1String("href")).toString();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (inChannel) {
                // A capture ends at the end tag of the element that started it, so text of
                // elements nested in it is included. This has to happen before depth is lowered.
                for (int c = 0; c < 3; ++c)
                    if (channelCaptureDepth[c] == depth)
                        channelCaptureDepth[c] = 0;
                if (inItem) {
                    for (int f = 0; f < FieldCount; ++f)
                        if (item.captureDepth[f] == depth)
                            item.captureDepth[f] = 0;
                    // Inside an item, an end tag at this depth can only be the item's own.
                    if (depth == channelDepth + 1) {
                        inItem = false;
                        if (auto e = mapEpisode(item))
                            feed.episodes.append(std::move(*e));
                    }
                }
                if (depth == channelDepth)
                    inChannel = false;
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // One run of text can feed a channel field and an item field at once. CDATA sections
            // arrive as Characters too.
            if (inChannel) {
                const QStringView t = xml.text();
                for (int c = 0; c < 3; ++c)
                    if (channelCaptureDepth[c])
                        appendCapped(channelText[c], t, c == 2 ? maxShortField : maxHtmlField);
                if (inItem)
                    for (int f = 0; f < FieldCount; ++f)
                        if (item.captureDepth[f])
                            appendCapped(item.text[f], t, f == Description ? maxHtmlField : maxShortField);
            }
            break;
        default:
            break;
        }
    }
    // A broken document that never looked like a feed (an HTML error page, plain text) is
    // reported as no feed rather than as bad XML.
    if (!rssRoot && !channelSeen)
        return fail(u"not a feed: the document has no channel"_s);
    // The reader reports atEnd() after an error, so the loop stops there; episodes gathered before
    // a break are discarded, not returned as a shorter list.
    if (xml.hasError())
        return fail(u"malformed XML at line %1: %2"_s.arg(xml.lineNumber()).arg(xml.errorString()));
    if (!channelSeen)
        return fail(u"not a feed: no channel"_s);

    feed.link = TextSpaces::trimmed(channelText[2]);
    // The description comes first; itunes:summary is used only when that is missing or blank.
    for (int c = 0; c < 2; ++c) {
        const QString trimmed = TextSpaces::trimmed(channelText[c]);
        if (!trimmed.isEmpty()) {
            feed.channelDescription = Shownote::channelText(trimmed);
            break;
        }
    }
    return feed;
}

} // namespace

namespace {

// Common end of the byte and the text route. The reader gets the copy from FeedBounds only if
// something was changed, otherwise the caller's own data.
template<typename Text> std::optional<ParsedFeed> parseBounded(const Text &text, QString *error)
{
    const FeedBounds::Checked bounds = FeedBounds::check(text);
    if (!bounds.error.isEmpty()) {
        if (error)
            *error = bounds.error;
        return std::nullopt;
    }
    if (bounds.droppedItems > 0)
        Log::warning(u"[PodcastFeed] feed has %1 items: kept the first %2, dropped %3"_s.arg(bounds.items)
                         .arg(FeedBounds::maxItems)
                         .arg(bounds.droppedItems));
    if (bounds.cutRuns > 0)
        Log::warning(u"[PodcastFeed] cut %1 text runs longer than %2 characters"_s.arg(bounds.cutRuns)
                         .arg(FeedBounds::maxTextRun));
    // Decided at compile time, since the two routes need different members of bounds. bounds has
    // to outlive the reader that works on its data.
    if constexpr (std::is_same_v<Text, QByteArray>) {
        QXmlStreamReader xml(bounds.changed ? bounds.utf8 : text);
        return parseXml(xml, error);
    } else {
        QXmlStreamReader xml(bounds.changed ? bounds.utf16 : text);
        return parseXml(xml, error);
    }
}

} // namespace

std::optional<ParsedFeed> parseText(const QString &text, QString *error)
{
    return parseBounded(text, error);
}

std::optional<ParsedFeed> parse(const QByteArray &body, const QString &httpCharset, QString *error)
{
    // Valid UTF-8 goes to the reader as it is, which saves two conversions of the whole body.
    const QString declared = declaredEncoding(body).toLower();
    // The reader decodes bytes by their own declaration, so this route needs one that says utf-8
    // or names no encoding. A label such as "utf8" takes the decoding route, which knows it.
    if ((declared.isEmpty() || declared == u"utf-8") && detectEncoding(body, httpCharset) == u"utf-8") {
        qsizetype start = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        while (start < body.size() && isXmlSpace(body[start]))
            ++start;
        // fromRawData doesn't copy, so rest is valid only as long as body is. The mark and leading
        // white space are skipped because nothing may precede an XML declaration.
        const QByteArray rest = QByteArray::fromRawData(body.constData() + start, body.size() - start);
        // Bytes that should be UTF-8 but aren't valid go on to decodeBody, which replaces the bad
        // ones.
        if (QByteArrayView(rest).isValidUtf8())
            return parseBounded(rest, error);
    }
    return parseText(decodeBody(body, httpCharset), error);
}

} // namespace RssFeed
