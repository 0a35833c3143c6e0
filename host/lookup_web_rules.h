#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>
#include <utility>

// The rules of the card's two web views, without a web engine: what an MDict page may load and
// navigate to and which of its messages go on, and where the online dictionary page may go.
namespace LookupWebRules {

inline constexpr const char *mdictScheme = "mdict-resource";

// Only the dictionary's own resources (and inline data) load in an MDict page; never a favicon.
bool mdictAllowsRequest(const QUrl &url, bool favicon);
// The page itself (about:blank, or the bundle's base address) and nothing else.
bool mdictAllowsNavigation(const QUrl &url, const QString &bundleId);
// A page message: an array of exactly two values, a text first (the event). "top" is the app's
// own view's and goes nowhere here. Gives the event and its value, as they came.
std::optional<std::pair<QString, QVariant>> mdictEvent(const QVariant &message);

// The registrable domain of a host by the public suffix list ("www.bbc.co.uk" -> "bbc.co.uk");
// an address (IPv4, IPv6) or a host with no registrable part is only itself. Lower case.
std::optional<QString> registrableDomain(const QString &host);
// Same site: both addresses' hosts give the same registrable domain.
bool sameSite(const QUrl &url, const std::optional<QString> &siteDomain);

enum class Navigation { Allow, Cancel, CancelAndOpenOutside };
// The online page: frames inside it load freely; the main frame stays on its site over http(s);
// another site opens in the browser only when the user activated a link.
Navigation onlineNavigation(
    const QUrl &url, bool mainFrame, bool linkActivated, const std::optional<QString> &siteDomain);
enum class NewWindow { Nothing, LoadHere, OpenOutside };
// A new-window request never makes a window: the same site loads in the page, another opens outside.
NewWindow onlineNewWindow(const QUrl &url, const std::optional<QString> &siteDomain);

} // namespace LookupWebRules
