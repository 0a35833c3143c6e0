/*
 * Builds download addresses for lexicon pictures and audio clips from an id and a bit mask saying
 * which media exist. Nothing is fetched: a missing id or a cleared bit gives no address. Example
 * clips have no bit in the mask, so for them only the id and clip name are checked.
 */
#include "services/dict/glimra_media.h"

#include <QUrl>

using namespace Qt::StringLiterals;

GlimraMedia::GlimraMedia(const QString &host)
{
    QString h = host;
    // basePath starts with a slash, so trailing ones on the host are removed to avoid a double
    // slash.
    while (h.endsWith(u'/'))
        h.chop(1);
    m_base = h + QLatin1StringView(basePath);
}

bool GlimraMedia::has(const std::optional<QString> &id, qint64 media, qint64 bit)
{
    return id && !id->isEmpty() && (media & bit) != 0;
}

QString GlimraMedia::url(const QString &kind, const QString &id, const QString &extension) const
{
    // What a URI-component encoder leaves: letters, digits and -_.!~*'()
    const QByteArray encoded = QUrl::toPercentEncoding(id, "!*'()");
    // Only the id is encoded: "a/b" becomes "a%2Fb", while the slash in a kind such as "audio/uk"
    // remains a path separator.
    return m_base + u'/' + kind + u'/' + QString::fromLatin1(encoded) + u'.' + extension;
}

std::optional<QString> GlimraMedia::thumbUrl(const std::optional<QString> &id, qint64 media) const
{
    if (!has(id, media, pictureBit))
        return std::nullopt;
    return url(u"thumb"_s, *id, u"webp"_s);
}

std::optional<QString> GlimraMedia::imageUrl(const std::optional<QString> &id, qint64 media) const
{
    if (!has(id, media, pictureBit))
        return std::nullopt;
    return url(u"img"_s, *id, u"webp"_s);
}

QStringList GlimraMedia::wordAudioUrls(
    const std::optional<QString> &id, qint64 media, PronunciationAccent accent, bool both) const
{
    const bool british = accent == PronunciationAccent::British;
    struct Clip {
        qint64 bit;
        QString kind;
    };
    const Clip uk { britishBit, u"audio/uk"_s };
    const Clip us { americanBit, u"audio/us"_s };
    QList<Clip> order = british ? QList<Clip> { uk, us } : QList<Clip> { us, uk };
    // Cut before availability is checked, so the other accent never stands in. With media 2 and
    // the American accent, `both` true gives the British clip and `both` false gives an empty
    // list.
    if (!both)
        order.resize(1);
    QStringList out;
    for (const Clip &c : order)
        if (has(id, media, c.bit))
            out.append(url(c.kind, *id, u"mp3"_s));
    return out;
}

std::optional<QString> GlimraMedia::exampleAudioUrl(
    const std::optional<QString> &id, const std::optional<QString> &clip) const
{
    if (!id || id->isEmpty() || !clip || (*clip != u"ex"_s && *clip != u"ex2"_s))
        return std::nullopt;
    return url(u"audio/"_s + *clip, *id, u"mp3"_s);
}
