#include "services/dict/mdict_document.h"

#include "services/dict/mdict/mdict_lookup.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace MdictDocument {

QString documentUrl(const QString &bundleId)
{
    return QLatin1StringView(scheme) + u"://"_s + bundleId + u'/';
}

QString resourceUrl(const QString &bundleId, const QString &reference, const QString &base)
{
    if (reference.startsWith(u"data:image/"_s))
        return reference;
    QString joined = reference;
    if (!reference.startsWith(u'/') && !base.isEmpty())
        joined = base + u'/' + reference;
    const std::optional<QString> normalized = normalizeMdictResource(joined);
    if (!normalized)
        return {};
    QUrl url;
    url.setScheme(QLatin1StringView(scheme));
    url.setHost(bundleId);
    url.setPath(u'/' + *normalized, QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> resourcePath(const QString &text, const QString &bundleId)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1StringView(scheme) || url.host() != bundleId
        || bundleId.isEmpty())
        return std::nullopt;
    return url.path(QUrl::FullyEncoded);
}

QString rewriteCss(const QString &css, const QString &bundleId, const QString &base)
{
    static const QRegularExpression importRule(
        u"@import\\s+[^;]+;"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression urlRef(
        u"url\\(\\s*['\"]?([^'\"\\)]+)['\"]?\\s*\\)"_s, QRegularExpression::CaseInsensitiveOption);
    QString text = css;
    text.remove(importRule);
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (auto it = urlRef.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(at, m.capturedStart() - at);
        out += u"url(\""_s + resourceUrl(bundleId, m.captured(1).trimmed(), base) + u"\")"_s;
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

} // namespace MdictDocument
