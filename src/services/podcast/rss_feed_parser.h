#pragma once

#include "models/rss_episode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// RSS feed reading: body decoding, the item mapping, dates and durations. Depends on Qt Core
// and the shownote parser only, so it runs in workers and in the fuzz tree.

struct ParsedFeed {
    QList<RssEpisode> episodes; // feed order
    QString channelDescription; // plain text lines, "" when the feed has none
    QString link; // the channel's own `link` (its web site), trimmed; "" when none
};

namespace RssFeed {

// Text of a feed body in its declared encoding: byte order mark first, then the XML
// declaration, then the HTTP charset; UTF-8 when none names a usable one. Malformed bytes
// become U+FFFD. ISO-8859-1 and ASCII labels read as Windows-1252, as browsers do.
QString decodeBody(const QByteArray &body, const QString &httpCharset = {});
// The encoding decodeBody picks (lower-case name), for tests and logs.
QString detectEncoding(const QByteArray &body, const QString &httpCharset = {});

// Parses a feed. Fails (nullopt, reason in *error) on malformed XML and on a document without
// a `channel` element (HTML pages, Atom). Items are the direct `item` children of the first
// `channel`, so an RSS 1.0 document, whose items are the channel's siblings, has none.
std::optional<ParsedFeed> parse(
    const QByteArray &body, const QString &httpCharset = {}, QString *error = nullptr);
std::optional<ParsedFeed> parseText(const QString &text, QString *error = nullptr);

// Item dates: ISO 8601 first, then the mail form "Tue, 10 Jun 2003 04:00:00 GMT". UTC.
std::optional<QDateTime> parseRfc822Date(QStringView text);
// Zone of a mail date in minutes east of UTC: "+0530", "-0500", "GMT", "PST"; unknown 0.
int zoneOffsetMinutes(QStringView zone);
// `itunes:duration` text: "75", "12:30" or "1:02:03" in milliseconds; a part that is not a
// whole number counts 0.
qint64 parseDurationMs(QStringView text);

} // namespace RssFeed
