// An MDict entry is third-party HTML. The first byte picks the page's options; the rest is the
// entry. The page must build and hold only the one closing tag of its script, and the guarded tree gumbo sees
// must stay shallow.
#include "services/dict/mdict_document.h"
#include "services/podcast/html_nesting_guard.h"

#include <QRegularExpression>
#include <cstdlib>
#include <gumbo.h>
#include <utility>
#include <vector>

namespace {

void checkGuardedDepth(const QByteArray &html)
{
    HtmlNestingGuard::Options options;
    options.keepTables = true;
    options.dropActive = true;
    const QByteArray guarded = HtmlNestingGuard::bound(html, options).html;
    GumboOutput *out
        = gumbo_parse_with_options(&kGumboDefaultOptions, guarded.constData(), size_t(guarded.size()));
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
    gumbo_destroy_output(&kGumboDefaultOptions, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const QByteArray html(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    checkGuardedDepth(html);
    MdictEntry entry;
    entry.bundle.id = QStringLiteral("b1");
    if (flags & 1)
        entry.bundle.files = { QStringLiteral("a.css"), QStringLiteral("d.mdd") };
    entry.headword = QStringLiteral("word");
    entry.html = QString::fromUtf8(html);
    const auto language = DefinitionLanguage(flags % 3);
    const QString page
        = MdictDocument::build(entry, (flags & 2) ? QStringLiteral("british") : QStringLiteral("american"),
            flags & 4, language, QStringLiteral("/*s*/"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAA"));
    // "<script" may stand inside a kept style text (harmless there); a second closing tag
    // could not.
    static const QRegularExpression close(
        QStringLiteral("</script[\\s/>]"), QRegularExpression::CaseInsensitiveOption);
    if (page.count(close) != 1)
        std::abort();
    return 0;
}
