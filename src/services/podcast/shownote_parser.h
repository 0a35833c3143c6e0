#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// An episode's HTML description as display blocks of text runs with optional links, and the
// plain-text forms derived from them. Pure functions: safe on any thread.

struct ShownoteSpan {
    QString text;
    std::optional<QString> linkUrl; // see Shownote::linkTarget
    friend bool operator==(const ShownoteSpan &, const ShownoteSpan &) = default;
};

struct ShownoteBlock {
    QList<ShownoteSpan> spans; // at least one; no white space at either end of the block
    bool bullet = false; // from inside a list item
    QString plainText() const;
    friend bool operator==(const ShownoteBlock &, const ShownoteBlock &) = default;
};

namespace Shownote {

// What parseShownote reads of a description, in UTF-16 units; the rest is left out and a last
// block of cutNote() says so. The markup is also bounded in nesting depth and attributes
// (html_nesting_guard.h), so any input parses in bounded time and memory.
inline constexpr qsizetype maxHtmlLength = 1 << 20;
QString cutNote();

// `base` resolves relative links (see linkBase); without one they stay text.
QList<ShownoteBlock> parseShownote(const QString &html, const QUrl &base = {});

// Text for matching queries: block texts without the bare-address runs, joined by spaces.
QString shownoteSearchText(const QString &html);
QStringList shownoteSearchTexts(const QStringList &htmls);

// A show's description as lines: each block's trimmed plain text, empty ones dropped.
QString channelText(const QString &html);

// Whether a link from a shownote may be handed to the URL opener: http or https with a host,
// or mailto: with an address (the mail client opens it). Feed HTML is third-party, and other
// schemes (file:, custom app schemes) can start local programs.
bool isOpenableLink(const QString &url);

// What an anchor's href links to: the trimmed address when it is openable, a relative one
// resolved against `base` (http or https), none for anything else.
std::optional<QString> linkTarget(const QString &href, const QUrl &base);

// The base for a feed's relative links: the channel's own link when it is a web address,
// else the feed's URL; empty when neither is.
QUrl linkBase(const QString &feedLink, const QString &feedUrl);

} // namespace Shownote
