#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Bounds what a hostile HTML fragment can make the HTML parser do. gumbo has no maximum tree
// depth, its scope checks walk the open elements on every tag, and it destroys a tree
// recursively, so markup nested a few hundred thousand levels deep hangs or crashes it.
//
// The guard tokenizes the markup and follows the tree builder's stack of open elements and
// its list of active formatting elements closely enough to over-estimate the depth the parser
// will reach. A start tag that would go past `maxDepth` is removed together with its end tag
// (its text stays), and so is a tag with more than `maxAttributes` attributes (gumbo checks
// each new attribute against all earlier ones). Markup that stays within the bounds comes
// back unchanged.
namespace HtmlNestingGuard {

inline constexpr int maxDepth = 256;
inline constexpr int maxAttributes = 256;

struct Options {
    // Tables stay (with an allowance for the rows and sections the parser adds itself). Only
    // safe together with dropActive: gumbo's table modes abort on some SVG and MathML mixes.
    bool keepTables = false;
    // SVG, MathML, iframe, object and form elements go with all their content, so the parser
    // never enters foreign content and nothing of a frame or a form is left to show.
    bool dropActive = false;
};

struct Result {
    QByteArray html; // UTF-8, what the parser may be given
    int droppedTags = 0;
};

Result bound(QByteArrayView utf8);
Result bound(QByteArrayView utf8, const Options &options);

} // namespace HtmlNestingGuard
