#pragma once

#include "services/dict/mdict/mdict_store.h"

#include <QString>
#include <QVariantList>

#include <optional>

// The locked-down HTML page of one MDict entry, and the addresses of its resources:
// "mdict-resource://<bundle id>/<path>", one host per bundle, so a web view asks the app for
// every image, style sheet, font and sound. Pure functions: no web engine here.
namespace MdictDocument {

inline constexpr const char *scheme = "mdict-resource";
// An entry longer than this (UTF-8) is not parsed; its page shows the headword only.
inline constexpr qsizetype maxEntryBytes = 2 * 1024 * 1024;
// The longest "lookup" value a page may send.
inline constexpr qsizetype maxLookupLength = 500;

// The host of a bundle's addresses. An id that is a valid host label stays (lower-cased, as the
// engine writes hosts); any other id, such as an imported file's SHA-256 (64 characters, one more
// than a label may hold, so QUrl drops the whole host), becomes a token derived from it.
QString host(const QString &bundleId);
QString documentUrl(const QString &bundleId);
// "data:image/" references stay; other references are joined to `base` (when relative),
// normalised and turned into an address; an empty text for anything unsafe or of another
// scheme.
QString resourceUrl(const QString &bundleId, const QString &reference, const QString &base = {});
// The still percent-encoded path (with its leading "/") of an address of that bundle.
std::optional<QString> resourcePath(const QString &url, const QString &bundleId);
// Drops @import rules and points every url(...) at a resource address.
QString rewriteCss(const QString &css, const QString &bundleId, const QString &base = {});

// about:blank and the bundle's own document ("mdict-resource://<id>" with path "" or "/").
bool allowsNavigation(const QString &url, const QString &bundleId);
// Entries of the Oxford family carry both the English and the simplified definitions.
bool isOxfordEntry(const QString &html);

// 18 bytes of the system's secure random source as URL-safe Base64: 24 characters.
QString newNonce();
QString contentSecurityPolicy(const QString &nonce);

// The page of `entry` ("american" or "british" for `accent`). `script` is the one script the
// page runs (the interaction script with its bridge), under a fresh nonce.
QString build(const MdictEntry &entry, const QString &accent, bool dark, DefinitionLanguage language,
    const QString &script);
// The same with a given nonce (tests compare pages).
QString build(const MdictEntry &entry, const QString &accent, bool dark, DefinitionLanguage language,
    const QString &script, const QString &nonce);

// A message of the page's "mdict" handler, checked: anything that is not exactly an event name
// and a value, an unknown event or a value of the wrong form reads as None.
struct PageEvent {
    enum Kind { None, Top, Missing, Lookup, Audio, External };
    Kind kind = None;
    QString text; // the word to look up, the "sound://" reference or the outside address
    bool atTop = false;
};
PageEvent parseEvent(const QVariantList &message);

} // namespace MdictDocument
