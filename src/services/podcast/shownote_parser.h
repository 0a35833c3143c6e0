#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// An episode's HTML description as display blocks of text runs with optional links, and the
// plain-text forms derived from them. Pure functions: safe on any thread.

struct ShownoteSpan {
    QString text;
    std::optional<QString> linkUrl; // only http/https addresses with a host
    friend bool operator==(const ShownoteSpan &, const ShownoteSpan &) = default;
};

struct ShownoteBlock {
    QList<ShownoteSpan> spans; // at least one; no white space at either end of the block
    bool bullet = false; // from inside a list item
    QString plainText() const;
    friend bool operator==(const ShownoteBlock &, const ShownoteBlock &) = default;
};

namespace Shownote {

QList<ShownoteBlock> parseShownote(const QString &html);

// Text for matching queries: block texts without the bare-address runs, joined by spaces.
QString shownoteSearchText(const QString &html);
QStringList shownoteSearchTexts(const QStringList &htmls);

// A show's description as lines: each block's trimmed plain text, empty ones dropped.
QString channelText(const QString &html);

// Whether a link from a shownote may be handed to the URL opener: http or https with a host.
// Feed HTML is third-party, and other schemes (file:, custom app schemes) can start local
// programs.
bool isOpenableLink(const QString &url);

} // namespace Shownote
