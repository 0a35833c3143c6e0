// Answer markdown fed in pieces: after every piece, the stream's blocks equal a fresh parse of
// the text so far, the blocks it says it kept are the ones it gave before, the rows kept from
// before with the changed runs (from the kept blocks on) applied equal it too, and no block's
// rich text holds markup other than our own tags.
#include "utils/simple_markdown.h"

#include <cstdint>
#include <cstdlib>

namespace {
void checkEscaped(const QList<MarkdownBlock> &blocks)
{
    static const QString ours[] = { QStringLiteral("<b>"), QStringLiteral("</b>"), QStringLiteral("<i>"),
        QStringLiteral("</i>"), QStringLiteral("<br/>"),
        QStringLiteral("<span style=\"font-family:monospace;\">"), QStringLiteral("</span>") };
    for (const MarkdownBlock &b : blocks) {
        if (b.kind == MarkdownBlock::Kind::Code)
            continue;
        QString html = markdownInlineHtml(b.text);
        for (const QString &tag : ours)
            html.remove(tag);
        if (html.contains(u'<') || html.contains(u'>'))
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte seeds where the pieces end; the rest is the answer.
    uint32_t seed = data[0] | 1u;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<MarkdownBlock> shown;
    MarkdownBlockStream stream;
    qsizetype at = 0;
    while (at < text.size()) {
        seed = seed * 1103515245u + 12345u;
        at = std::min<qsizetype>(text.size(), at + 1 + qsizetype((seed >> 16) % 24));
        const QList<MarkdownBlock> now = parseMarkdownBlocks(text.left(at));
        const qsizetype kept = stream.update(text.left(at));
        if (stream.blocks() != now || kept < 0 || kept > shown.size()
            || stream.blocks().first(kept) != shown.first(kept))
            std::abort();
        const auto runs = markdownChangedRuns(shown, now, kept);
        qsizetype previousEnd = -1;
        for (const auto &[first, last] : runs) {
            if (first <= previousEnd || last < first || last >= std::min(shown.size(), now.size()))
                std::abort();
            previousEnd = last;
            for (qsizetype i = first; i <= last; ++i)
                shown[i] = now.at(i);
        }
        if (shown.size() > now.size())
            shown.resize(now.size());
        for (qsizetype i = shown.size(); i < now.size(); ++i)
            shown.append(now.at(i));
        if (shown != now)
            std::abort();
    }
    checkEscaped(shown);
    return 0;
}
