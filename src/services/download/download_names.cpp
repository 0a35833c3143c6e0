/*
 * Builds the names that tie an episode to its record, folder and files, from its ids, URL or
 * language alone. The functions touch no disk and keep no state, so the same input gives the same
 * name at the next start.
 */
#include "services/download/download_names.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace DownloadNames {

QString keyOf(const QString &showId, const QString &rssGuid)
{
    return showId + u'|' + rssGuid;
}

QString episodeDirName(const QString &showId, const QString &rssGuid)
{
    // The U+0000 keeps the two ids apart: "ab" with "c" and "a" with "bc" hash differently. The 32
    // lower-case hex digits are the form sweepOrphanDirs looks for.
    const QByteArray bytes = (showId + QChar(u'\0') + rssGuid).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString audioExtensionForUrl(const QString &url)
{
    static const QRegularExpression allowed(QRegularExpression::anchoredPattern(u"\\.[A-Za-z0-9]{1,5}"_s));
    const QUrl parsed(url);
    const QString path = parsed.isValid() ? parsed.path() : QString();
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= 0)
        return u".mp3"_s;
    // "/a/ep.M4A" gives ".m4a". In "/v1.2/file" the last dot yields ".2/file", which the pattern
    // refuses, so ".mp3" is used.
    const QString candidate = path.mid(dot);
    return allowed.match(candidate).hasMatch() ? candidate.toLower() : u".mp3"_s;
}

bool isSafeLanguageCode(const QString &lang)
{
    // A language tag's letters, digits and hyphens: nothing that can leave the folder. Anchored
    // as a whole: "$" alone would also match before a final newline ("zh\n").
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(u"[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*"_s));
    return re.match(lang).hasMatch();
}

std::optional<QString> translationFileName(const QString &lang, std::optional<qint64> source)
{
    if (!isSafeLanguageCode(lang))
        return std::nullopt;
    // Source 2 and "ja" give "translation.2.ja.json".
    if (source)
        return u"translation."_s + QString::number(*source) + u'.' + lang + u".json"_s;
    return u"translation."_s + lang + u".json"_s;
}

std::optional<qint64> cachedSource(const std::optional<SubtitleCacheMeta> &meta, const QString &lang)
{
    if (!meta || !meta->translations.contains(lang))
        return std::nullopt;
    return meta->translationSources.value(lang, 1);
}

} // namespace DownloadNames
