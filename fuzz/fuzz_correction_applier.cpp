// Subtitle corrections: for any line and levels of pairs, the text is the literal reading's
// (each level sorted, every pair tried at every position) whenever the growth bounds skipped
// nothing; the origins run forwards, one per unit; the line never grows past its bound; and
// the whole applier gives the same text for the same levels, with words taken from the
// line's own.
#include "services/subtitle/correction_applier.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

// A small alphabet, so that keys meet the text often; a surrogate pair among it.
QString textOf(Reader &r, int maxLength)
{
    static const char16_t units[] = { u'a', u'b', u'a', u' ', 0xD83D, 0xDE00, u'\u65E5', u'b' };
    QString out;
    const int n = r.next() % (maxLength + 1);
    for (int i = 0; i < n; ++i) {
        const uint8_t b = r.next();
        if ((b & 7) == 4) // the whole pair, so most texts are well formed
            out += QString(QChar(units[4])) + QChar(units[5]);
        else
            out += QChar(units[b & 7]);
    }
    return out;
}

QString literal(QString text, const QList<CorrectionLevel> &levels)
{
    for (CorrectionLevel level : levels) {
        std::stable_sort(level.begin(), level.end(), [](const CorrectionPair &a, const CorrectionPair &b) {
            return a.key.size() != b.key.size() ? a.key.size() > b.key.size() : a.key < b.key;
        });
        QString out;
        qsizetype pos = 0;
        while (pos < text.size()) {
            const auto it = std::find_if(level.cbegin(), level.cend(), [&](const CorrectionPair &p) {
                return !p.key.isEmpty() && QStringView(text).sliced(pos).startsWith(p.key);
            });
            if (it == level.cend()) {
                out += text[pos++];
                continue;
            }
            out += it->value;
            pos += it->key.size();
        }
        text = out;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The applier warns about skipped replacements; the fuzzer has no use for the lines.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r { data, size };
    const QString line = textOf(r, 80);
    QList<CorrectionLevel> levels;
    for (int l = 0, n = 1 + r.next() % 3; l < n; ++l) {
        CorrectionLevel level;
        for (int p = 0, pairs = r.next() % 16; p < pairs; ++p) {
            const QString key = textOf(r, 6);
            // Now and then a long value, to meet the growth bounds.
            const QString value = textOf(r, r.next() % 8 == 0 ? 255 : 6);
            level.append({ key, value });
        }
        levels.append(level);
    }

    const CorrectedText c = applyCorrectionLevels(line, levels);
    check(c.origins.size() == c.text.size());
    check(c.text.size() <= line.size() + std::max<qsizetype>(512, 2 * line.size()));
    for (qsizetype i = 0; i < c.origins.size(); ++i) {
        const CorrectionOrigin &o = c.origins[i];
        check(0 <= o.start && o.start < o.end && o.end <= line.size());
        if (i > 0)
            check(c.origins[i - 1].start <= o.start && c.origins[i - 1].end <= o.end);
    }
    if (c.skipped == 0)
        check(c.text == literal(line, levels));
    check(c.changed || c.text == line);

    // The same levels as show, episode and sentence corrections of one line with words.
    Sentence s;
    s.idx = 7;
    s.startMs = 0;
    s.endMs = 10'000;
    s.text = line;
    qint64 t = 0;
    for (const QString &w : line.split(u' ', Qt::SkipEmptyParts)) {
        s.words.append({ w, t, t + 90, false });
        t += 100;
    }
    QList<SubtitleCorrection> corrections;
    const SubtitleCorrectionScope scopes[] = { SubtitleCorrectionScope::Show,
        SubtitleCorrectionScope::Episode, SubtitleCorrectionScope::Sentence };
    for (qsizetype l = 0; l < levels.size(); ++l)
        for (const CorrectionPair &p : std::as_const(levels[l])) {
            if (p.key.isEmpty())
                continue; // never sent: a correction always has a key
            SubtitleCorrection sc;
            sc.scope = scopes[l];
            sc.segIdx = 7;
            sc.lang = QStringLiteral("origin");
            sc.k = p.key;
            sc.v = p.value;
            corrections.append(sc);
        }
    Sentence other = s;
    other.idx = 8;
    const QList<Sentence> out = applySubtitleCorrections({ s, other }, corrections);
    check(out.size() == 2 && out[0].idx == 7 && out[1].idx == 8);
    check(out[0].text == c.text);
    for (const SubtitleWord &w : out[0].words) {
        check(!w.text.isEmpty());
        check(w.startMs >= 0 && w.endMs <= t && w.startMs <= w.endMs);
    }
    return 0;
}
