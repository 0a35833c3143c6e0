#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Quillmark;

// The parts of an MDict lookup that need only a reader: headword candidates, link redirects,
// resource paths and pronunciation references.
namespace MdictLookup {

inline constexpr int kMaxLinkChain = 8;

// The word trimmed, lower-cased, capitalised and upper-cased, without duplicates.
QStringList candidates(const QString &word);

struct Found {
    QString headword;
    QString html;
};
// Follows "@@@LINK=" redirects (at most kMaxLinkChain headwords, a cycle ends the chain).
std::optional<Found> resolve(Quillmark &reader, const QString &word);

// A safe relative path for a resource reference, or nothing: "..", drive letters, "//" and control
// characters never pass.
std::optional<QString> normalizeResource(const QString &reference);

QString mimeType(const QString &normalizedPath);

// Pronunciation references of an entry ("sound://..."), in document order. `accent` is
// "british", "american" or empty for any.
QStringList wordAudioReferences(const QString &html, const QString &accent = {});

// The text content of an HTML fragment (a dictionary's title).
QString plainText(const QString &html);
// A header attribute's value as XML means it (`&lt;b&gt;` is `<b>`): the header stores it escaped.
QString attributeValue(const QString &raw);

} // namespace MdictLookup

inline std::optional<QString> normalizeMdictResource(const QString &reference)
{
    return MdictLookup::normalizeResource(reference);
}
