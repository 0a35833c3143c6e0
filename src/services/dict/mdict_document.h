#pragma once

#include <QString>

#include <optional>

// Addresses of an MDict entry page and its resources: "mdict-resource://<bundle id>/<path>",
// one host per bundle, so a web view asks the app for every image, style sheet, font and sound.
namespace MdictDocument {

inline constexpr const char *scheme = "mdict-resource";

QString documentUrl(const QString &bundleId);
// "data:image/" references stay; other references are joined to `base` (when relative),
// normalised and turned into an address; an empty text for anything unsafe or of another
// scheme.
QString resourceUrl(const QString &bundleId, const QString &reference, const QString &base = {});
// The still percent-encoded path (with its leading "/") of an address of that bundle.
std::optional<QString> resourcePath(const QString &url, const QString &bundleId);
// Drops @import rules and points every url(...) at a resource address.
QString rewriteCss(const QString &css, const QString &bundleId, const QString &base = {});

} // namespace MdictDocument
