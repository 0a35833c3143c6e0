/*
 * Answers what a page may load, where it may go and which of its messages count, from the address
 * and flags it is given; the only thing kept between calls is the suffix list. The mdict functions
 * compare scheme, host and path directly. The online ones reject empty or invalid addresses, then
 * reduce the host with registrableDomain and compare it in sameSite. siteDomain is compared as
 * plain text, so it has to be in the form registrableDomain returns.
 */
#include "lookup_web_rules.h"

#include <QHostAddress>
#include <QVariantList>
#include <libpsl.h>

using namespace Qt::StringLiterals;

namespace LookupWebRules {

namespace {

bool isWebScheme(const QUrl &url)
{
    return url.scheme() == u"http"_s || url.scheme() == u"https"_s;
}

// Loaded on the first call and kept for the life of the process, so later lookups all use the same
// list.
const psl_ctx_t *suffixList()
{
    // The system's list when it is newer than the built-in one.
    static const psl_ctx_t *list = [] {
        const psl_ctx_t *latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

constexpr qsizetype maxEventName = 64;

} // namespace

bool mdictAllowsRequest(const QUrl &url, bool favicon)
{
    if (favicon)
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1StringView(mdictScheme) || scheme == u"data"_s
        || url.toString() == u"about:blank"_s;
}

bool mdictAllowsNavigation(const QUrl &url, const QString &bundleId)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    if (url.toString() == u"about:blank"_s)
        return true;
    return url.scheme() == QLatin1StringView(mdictScheme) && !bundleId.isEmpty()
        && url.host() == bundleId.toLower() && (url.path().isEmpty() || url.path() == u"/"_s)
        && !url.hasQuery();
}

std::optional<std::pair<QString, QVariant>> mdictEvent(const QVariant &message)
{
    if (message.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList values = message.toList();
    if (values.size() != 2 || values.at(0).typeId() != QMetaType::QString)
        return std::nullopt;
    const QString event = values.at(0).toString();
    if (event.isEmpty() || event.size() > maxEventName || event == u"top"_s)
        return std::nullopt;
    return std::make_pair(event, values.at(1));
}

std::optional<QString> registrableDomain(const QString &host)
{
    QString lower = host.toLower();
    while (lower.endsWith(u'.'))
        lower.chop(1);
    if (lower.startsWith(u'[') && lower.endsWith(u']'))
        lower = lower.mid(1, lower.size() - 2);
    if (lower.isEmpty())
        return std::nullopt;
    // Addresses are settled before the suffix list, which would cut their dotted numbers like
    // labels. The parsed form is returned, so two spellings of one IPv6 address compare equal.
    if (QHostAddress address; address.setAddress(lower))
        return address.toString().toLower();
    // The list is searched in ASCII form; a host that cannot be encoded comes back empty and has
    // no domain.
    const QByteArray ace = QUrl::toAce(lower);
    if (ace.isEmpty())
        return std::nullopt;
    if (const char *domain = psl_registrable_domain(suffixList(), ace.constData()))
        return QString::fromLatin1(domain);
    return QString::fromLatin1(ace); // a public suffix itself, or a single label
}

bool sameSite(const QUrl &url, const std::optional<QString> &siteDomain)
{
    if (!siteDomain)
        return false;
    const std::optional<QString> domain = registrableDomain(url.host());
    return domain && *domain == *siteDomain;
}

Navigation onlineNavigation(
    const QUrl &url, bool mainFrame, bool linkActivated, const std::optional<QString> &siteDomain)
{
    if (url.isEmpty() || !url.isValid())
        return Navigation::Cancel;
    // Comes before the scheme check, so a frame inside the page may also load an address that is
    // not http(s).
    if (!mainFrame)
        return Navigation::Allow;
    if (!isWebScheme(url))
        return Navigation::Cancel;
    if (sameSite(url, siteDomain))
        return Navigation::Allow;
    return linkActivated ? Navigation::CancelAndOpenOutside : Navigation::Cancel;
}

NewWindow onlineNewWindow(const QUrl &url, const std::optional<QString> &siteDomain)
{
    if (url.isEmpty() || !url.isValid() || !isWebScheme(url))
        return NewWindow::Nothing;
    return sameSite(url, siteDomain) ? NewWindow::LoadHere : NewWindow::OpenOutside;
}

} // namespace LookupWebRules
