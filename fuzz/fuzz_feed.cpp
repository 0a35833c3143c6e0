// Feeds and shownotes are third-party input. The first byte picks what is fed:
// 0: a feed body (with an HTTP charset from the next byte), 1: a shownote, 2: date and duration
// texts. Every episode must also survive its cache form unchanged.
#include "models/rss_episode.h"
#include "services/podcast/html_nesting_guard.h"
#include "services/podcast/rss_feed_parser.h"
#include "services/podcast/shownote_parser.h"

#include <QJsonDocument>
#include <cstdlib>
#include <gumbo.h>
#include <utility>
#include <vector>

namespace {

// The nesting guard over-estimates on purpose; the tree gumbo builds from what it lets through
// must stay within a small multiple of its bound, however the markup mixes its rules.
void checkGuardedDepth(const QString &html)
{
    const QByteArray guarded = HtmlNestingGuard::bound(html.toUtf8()).html;
    GumboOutput *out = gumbo_parse(guarded.constData());
    std::vector<std::pair<const GumboNode *, int>> stack { { out->root, 1 } };
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        if (depth > 4 * HtmlNestingGuard::maxDepth)
            std::abort();
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            stack.push_back({ static_cast<const GumboNode *>(node->v.element.children.data[i]), depth + 1 });
    }
    // Shallow by now, so gumbo's recursive destruction is safe.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int mode = data[0] % 3;
    const QByteArray rest(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    switch (mode) {
    case 0: {
        static const char *charsets[] = { "", "utf-8", "iso-8859-1", "windows-1252", "shift_jis", "utf-16" };
        const QString charset = QString::fromLatin1(charsets[data[1] % 6]);
        QString error;
        const auto feed = RssFeed::parse(rest, charset, &error);
        if (!feed)
            break;
        for (const RssEpisode &e : feed->episodes) {
            if (e.audioUrl.isEmpty() || e.guid.isEmpty())
                std::abort();
            const QJsonObject json
                = QJsonDocument::fromJson(QJsonDocument(e.toCacheJson()).toJson()).object();
            if (!(RssEpisode::fromCacheJson(e.toCacheJson()) == e))
                std::abort();
            if (!(RssEpisode::fromCacheJson(json).publishedAt == e.publishedAt))
                std::abort();
        }
        break;
    }
    case 1: {
        const QString html = QString::fromUtf8(rest);
        for (const ShownoteBlock &b : Shownote::parseShownote(html)) {
            if (b.spans.isEmpty() || b.spans.first().text.isEmpty())
                std::abort();
        }
        Shownote::shownoteSearchText(html);
        Shownote::channelText(html);
        checkGuardedDepth(html);
        break;
    }
    default: {
        const QString text = QString::fromUtf8(rest);
        if (auto t = RssFeed::parseRfc822Date(text)) {
            RssEpisode e;
            e.publishedAt = t;
            if (!(RssEpisode::fromCacheJson(e.toCacheJson()) == e))
                std::abort();
        }
        RssFeed::parseDurationMs(text);
        RssFeed::zoneOffsetMinutes(text);
        break;
    }
    }
    return 0;
}
