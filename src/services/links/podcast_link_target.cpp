/*
 * Reads catalog links into targets and writes the share links. Both directions use the same id and
 * guid checks, so a link that is built can be parsed again. Parsing reduces a custom-scheme link
 * and a web link to the same list of decoded segments, kind first and id second, and from there on
 * treats them alike. The functions keep no state; the web link base is passed in.
 */
#include "services/links/podcast_link_target.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

QString PodcastLinkTarget::toString() const
{
    if (kind == Kind::Show)
        return u"ShowLinkTarget("_s + showId + u')';
    return u"EpisodeLinkTarget("_s + showId + u", "_s + rssGuid + u')';
}

namespace PodcastLinks {
namespace {

QStringList nonEmptySegments(const QUrl &uri)
{
    QStringList out;
    // Split the encoded path so that an encoded slash stays inside its segment.
    const QString encoded = uri.path(QUrl::FullyEncoded);
    // "/a//b/" gives "a" and "b". "a%2Fb" gives the single segment "a/b", which
    // isAcceptableShowId() then refuses because of its slash.
    for (const QString &part : encoded.split(u'/', Qt::SkipEmptyParts))
        out.append(QUrl::fromPercentEncoding(part.toUtf8()));
    return out;
}

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        // The format category covers invisible characters such as zero-width joiners and text
        // direction overrides.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// Form decoding of one query value: "+" is a space.
QString queryValue(const QUrl &uri, const QString &key)
{
    const QString query = uri.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString name = QUrl::fromPercentEncoding(pair.left(eq < 0 ? pair.size() : eq).toUtf8());
        if (name != key)
            continue;
        // A key without "=" has an empty value. The first matching key is used, later duplicates
        // are not looked at.
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Must come before percent decoding, or an escaped plus would become a space too:
        // "a%2Bb+c" has to read "a+b c".
        value.replace(u'+', u' ');
        return QUrl::fromPercentEncoding(value.toUtf8());
    }
    return {};
}

QString encodeComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString encodeQueryValue(const QString &text)
{
    // Spaces as "+", everything outside the unreserved set escaped ("+" itself too).
    return QString::fromLatin1(QUrl::toPercentEncoding(text, " ")).replace(u' ', u'+');
}

QString baseText(const QUrl &base)
{
    QString text = base.toString(QUrl::FullyEncoded);
    // Callers append a path that begins with a slash, so a base ending in one would give a double
    // slash.
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

bool isAcceptableShowId(const QString &id)
{
    if (id.isEmpty() || id.size() > maxShowIdLength || hasControl(id))
        return false;
    if (id == u"."_s || id == u".."_s)
        return false;
    for (const QChar c : id) {
        // These characters are checked on the decoded id. They would end or split the path
        // segment, or start a new escape, if the id were put into an address.
        if (c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'%')
            return false;
    }
    return true;
}

bool isAcceptableGuid(const QString &guid)
{
    return !guid.isEmpty() && guid.size() <= maxGuidLength && !hasControl(guid);
}

std::optional<PodcastLinkTarget> tryParse(const QUrl &uri, const QUrl &webLinkBase)
{
    if (!uri.isValid())
        return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    QStringList segments;
    if (scheme == u"merlowave"_s) {
        segments.append(QUrl::fromPercentEncoding(uri.host(QUrl::FullyEncoded).toUtf8()));
        segments.append(nonEmptySegments(uri));
    } else if (scheme == u"https"_s || scheme == u"http"_s) {
        // The empty test matters when the base has no host either: two empty hosts would otherwise
        // count as equal.
        if (uri.host().toLower() != webLinkBase.host().toLower() || uri.host().isEmpty())
            return std::nullopt;
        const QStringList base = nonEmptySegments(webLinkBase);
        QStringList path = nonEmptySegments(uri);
        if (path.size() < base.size())
            return std::nullopt;
        // The base path is compared without regard to case and then dropped: with a base path of
        // "/merlowave", "/Merlowave/s/42" leaves "s" and "42".
        for (qsizetype i = 0; i < base.size(); ++i) {
            if (path.at(i).toLower() != base.at(i).toLower())
                return std::nullopt;
        }
        segments = path.mid(base.size());
    } else {
        return std::nullopt;
    }
    // Kind and id are required; segments after them are ignored.
    if (segments.size() < 2)
        return std::nullopt;
    const QString kind = segments.at(0).toLower();
    const QString id = segments.at(1);
    if (!isAcceptableShowId(id))
        return std::nullopt;
    if (kind == u"show"_s || kind == u"s"_s)
        return PodcastLinkTarget::show(id);
    if (kind == u"episode"_s || kind == u"e"_s) {
        const QString guid = queryValue(uri, u"g"_s).trimmed();
        // An episode link with a missing or blank guid still opens the show, while a guid that is
        // present but unacceptable refuses the whole link.
        if (guid.isEmpty())
            return PodcastLinkTarget::show(id);
        if (!isAcceptableGuid(guid))
            return std::nullopt;
        return PodcastLinkTarget::episode(id, guid);
    }
    return std::nullopt;
}

QString clipTitle(const QString &title)
{
    if (title.size() <= maxTitleUnits)
        return title;
    // If the 100th unit is the first half of a surrogate pair, the cut falls one earlier, at 99
    // units, and the pair is left out.
    const bool splitsPair = title.at(maxTitleUnits - 1).isHighSurrogate();
    return title.left(splitsPair ? maxTitleUnits - 1 : maxTitleUnits);
}

QString buildShowLink(const QUrl &webLinkBase, const QString &showId)
{
    if (!isAcceptableShowId(showId))
        return {};
    return baseText(webLinkBase) + u"/s/"_s + encodeComponent(showId);
}

QString buildEpisodeLink(const QUrl &webLinkBase, const QString &showId, const QString &rssGuid,
    const QString &title, std::optional<qint64> durationMs, std::optional<QDateTime> publishedAt)
{
    if (!isAcceptableShowId(showId) || !isAcceptableGuid(rssGuid))
        return {};
    // Only "g" is read back by tryParse(); the title, duration and date parameters are extra and
    // are left out when absent.
    QStringList params { u"g="_s + encodeQueryValue(rssGuid) };
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty())
        params.append(u"t="_s + encodeQueryValue(clipTitle(trimmed)));
    // Milliseconds to whole seconds, rounded towards zero: 61999 gives 61.
    if (durationMs)
        params.append(u"d="_s + QString::number(*durationMs / 1000));
    // The day is taken in UTC, so 01:00 at UTC+8 is written as the previous day.
    if (publishedAt && publishedAt->isValid())
        params.append(u"p="_s + publishedAt->toUTC().date().toString(u"yyyy-MM-dd"_s));
    return baseText(webLinkBase) + u"/e/"_s + encodeComponent(showId) + u'?' + params.join(u'&');
}

QString universalLink(const QUrl &webLinkBase)
{
    return baseText(webLinkBase) + u"/links/"_s;
}

} // namespace PodcastLinks
