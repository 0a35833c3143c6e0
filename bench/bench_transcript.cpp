// Subtitle data of a 3-hour episode: parsing the transcript (4,000 sentences, 40,000 timed words;
// targets: under 15 ms) with and without its translation, the same rules read through
// QJsonDocument for comparison, and applying 200 corrections (target: under 5 ms) in a typical
// and in a harsh mix.
#include "models/sentence.h"
#include "services/subtitle/correction_applier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// The episode's idx values run from 0 to sentenceCount - 1, and corrections() draws its segIdx
// below the same bound, so each of those names an existing line.
constexpr int sentenceCount = 4000;
constexpr int wordsPerSentence = 10;

// These go into JSON strings unescaped, so an entry must hold no double quote or backslash; the
// apostrophes are fine. "new" and "york" are separate entries, so "new york" appears only where
// the two are drawn in a row.
const QList<QByteArray> &vocabulary()
{
    static const QList<QByteArray> words { "the", "a", "learner", "podcast", "listens", "every", "morning",
        "because", "language", "grows", "slowly", "with", "patience", "and", "practice", "news", "today",
        "people", "think", "about", "really", "interesting", "question", "answer", "world", "city", "teh",
        "new", "york", "don't", "it's", "we're", "quite", "something", "different", "um", "uh", "so" };
    return words;
}

// The two translation keys in corrections() are entries of this list; replacing either here would
// leave those corrections with little or nothing to match.
const QList<QByteArray> &chinese()
{
    static const QList<QByteArray> words { "学习者", "每天", "早上", "都在", "听", "播客", "因为", "语言",
        "慢慢", "成长", "新闻", "今天", "人们", "觉得", "问题", "答案", "世界", "城市" };
    return words;
}

// Two JSON arrays as UTF-8 bytes, with one item per sentence in each, paired by idx.
struct Episode {
    QByteArray transcript;
    QByteArray translation;
};

// Built once, on the first call, and kept until the program ends. The benchmarks call it before
// their loops, so generating the text is not timed.
const Episode &episode()
{
    static const Episode e = [] {
        // A fixed seed gives the same bytes on every run. Adding, dropping or reordering draws
        // below changes all the text after that point.
        QRandomGenerator rng(3);
        Episode out;
        out.transcript.reserve(3 << 20);
        out.transcript += '[';
        out.translation += '[';
        qint64 t = 0;
        for (int s = 0; s < sentenceCount; ++s) {
            QByteArrayList words;
            QByteArray wordItems;
            const qint64 start = t;
            for (int w = 0; w < wordsPerSentence; ++w) {
                const QByteArray &word = vocabulary()[rng.bounded(int(vocabulary().size()))];
                words << word;
                const qint64 ws = t;
                // Each word advances the clock by 180 to 399 ms and ends 20 ms before the next
                // begins: from 0 with a draw of 100, t becomes 280, the word ends at 260 and its
                // successor starts at 280.
                t += 180 + rng.bounded(220);
                if (w)
                    wordItems += ',';
                // The word's text carries a leading space, which typicalCorrections() trims off
                // before using it as a key.
                wordItems += "{\"text\":\" " + word + "\",\"start_ms\":" + QByteArray::number(ws)
                    + ",\"end_ms\":" + QByteArray::number(t - 20) + "}";
            }
            if (s)
                out.transcript += ',';
            // The full stop is in the sentence text only, not in its last word. The sentence ends
            // at t, 20 ms after that word does.
            out.transcript += "{\"idx\":" + QByteArray::number(s)
                + ",\"start_ms\":" + QByteArray::number(start) + ",\"end_ms\":" + QByteArray::number(t)
                + ",\"text\":\"" + words.join(' ') + ".\",\"words\":[" + wordItems + "]}";
            QByteArray translated;
            for (int w = 0; w < 8; ++w)
                translated += chinese()[rng.bounded(int(chinese().size()))];
            if (s)
                out.translation += ',';
            out.translation += "{\"idx\":" + QByteArray::number(s) + ",\"text\":\"" + translated + "。\"}";
            t += 300;
        }
        out.transcript += ']';
        out.translation += ']';
        return out;
    }();
    return e;
}

// Scopes run in blocks: 40 Show, 60 Episode, 100 Sentence. Every fifth entry (4, 9, ... 199)
// targets the translation, 40 in all. The generated English has no digits, so numbered keys such
// as "podcast 3" cannot occur in it.
QList<SubtitleCorrection> corrections()
{
    QRandomGenerator rng(5);
    QList<SubtitleCorrection> out;
    for (int i = 0; i < 200; ++i) {
        SubtitleCorrection c;
        c.scope = i < 40 ? SubtitleCorrectionScope::Show
                         : (i < 100 ? SubtitleCorrectionScope::Episode : SubtitleCorrectionScope::Sentence);
        c.segIdx = rng.bounded(sentenceCount);
        const bool translation = i % 5 == 4;
        c.lang = translation ? QStringLiteral("zh-Hans") : QStringLiteral("origin");
        // Language and source match the "zh-Hans" and 3 that the apply benchmarks pass as their
        // last arguments.
        c.source = translation ? 3 : 0;
        if (translation) {
            // Odd i takes the first key, even i the second: 9 gives "播客", 4 gives "慢慢". The 40
            // translation entries thus share two keys but have different values.
            c.k = i % 2 ? QStringLiteral("播客") : QStringLiteral("慢慢");
            c.v = QStringLiteral("节目%1").arg(i);
        } else if (i == 0) {
            c.k = QStringLiteral("teh");
            c.v = QStringLiteral("the");
        } else if (i == 1) {
            c.k = QStringLiteral("new york");
            c.v = QStringLiteral("New York");
        } else if (i == 2) {
            // No value is assigned in this branch. The trailing space in the key means a line's
            // final "um." does not contain it.
            c.k = QStringLiteral("um ");
        } else {
            // Mostly keys that occur nowhere, as most proposals concern one odd line.
            c.k = QStringLiteral("%1 %2")
                      .arg(QString::fromLatin1(vocabulary()[i % vocabulary().size()]))
                      .arg(i);
            c.v = QStringLiteral("fixed %1").arg(i);
        }
        out.append(c);
    }
    return out;
}

void BM_ParseTranscript(benchmark::State &state)
{
    const QByteArray &body = episode().transcript;
    for (auto _ : state) {
        const QList<Sentence> s = parseSentences(body);
        benchmark::DoNotOptimize(s.constData());
    }
    // Counted from a separate parse after the loop, so the sum adds nothing to the measured time.
    qsizetype words = 0;
    for (const Sentence &x : parseSentences(body))
        words += x.words.size();
    state.counters["sentences"] = sentenceCount;
    state.counters["words"] = double(words);
    state.counters["MB"] = double(body.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ParseTranscript)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseWithTranslation(benchmark::State &state)
{
    const Episode &e = episode();
    for (auto _ : state) {
        const QList<Sentence> s = parseSentences(e.transcript, QByteArrayView(e.translation));
        benchmark::DoNotOptimize(s.constData());
    }
}
BENCHMARK(BM_ParseWithTranslation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same rules through QJsonDocument and the per-item readers, to show what the scanner saves.
void BM_ParseViaQJsonDocument(benchmark::State &state)
{
    const QByteArray &body = episode().transcript;
    for (auto _ : state) {
        QList<Sentence> out;
        // Building the document is part of the timed work. Malformed JSON would give an empty
        // array, and the loop would then time almost nothing without reporting an error.
        const QJsonArray items = QJsonDocument::fromJson(body).array();
        for (const QJsonValue &v : items)
            if (auto s = Sentence::fromTranscriptJson(v.toObject()))
                out.append(*s);
        benchmark::DoNotOptimize(out.constData());
    }
}
BENCHMARK(BM_ParseViaQJsonDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A mix as an episode page meets it: most proposals fix one line, a few fix a word everywhere
// (a name, a misspelling), a fifth of them concern the translation.
QList<SubtitleCorrection> typicalCorrections(const QList<Sentence> &sentences)
{
    QRandomGenerator rng(7);
    QList<SubtitleCorrection> out;
    const QStringList everywhere { QStringLiteral("teh"), QStringLiteral("new york"),
        QStringLiteral("Jon Smyth"), QStringLiteral("recieve"), QStringLiteral("definately"),
        QStringLiteral("Pari"), QStringLiteral("Londen"), QStringLiteral("seperate"), QStringLiteral("wich"),
        QStringLiteral("untill") };
    for (int i = 0; i < 200; ++i) {
        SubtitleCorrection c;
        const bool translation = i % 5 == 4;
        c.lang = translation ? QStringLiteral("zh-Hans") : QStringLiteral("origin");
        c.source = translation ? 3 : 0;
        if (i < 40) {
            c.scope = i < 10 ? SubtitleCorrectionScope::Show : SubtitleCorrectionScope::Episode;
            // Keys repeat on purpose of the modulo: 0, 10, 20 and 30 all give "teh", the first at
            // Show scope and the others at Episode scope.
            c.k = translation ? QStringLiteral("播客节目%1").arg(i) : everywhere[i % everywhere.size()];
        } else {
            c.scope = SubtitleCorrectionScope::Sentence;
            // The list must not be empty, and each line needs words and a translation, so callers
            // have to parse with the translation included.
            const Sentence &line = sentences[rng.bounded(int(sentences.size()))];
            c.segIdx = line.idx;
            if (translation)
                c.k = line.translation->left(2);
            else
                c.k = line.words[rng.bounded(int(line.words.size()))].text.trimmed();
        }
        // The "!" makes the value differ from its key even where toUpper() changes nothing, as in
        // Chinese: "学习" becomes "学习!".
        c.v = c.k.toUpper() + QStringLiteral("!");
        out.append(c);
    }
    return out;
}

void BM_ApplyTypical200(benchmark::State &state)
{
    const Episode &e = episode();
    const QList<Sentence> sentences = parseSentences(e.transcript, QByteArrayView(e.translation));
    const QList<SubtitleCorrection> list = typicalCorrections(sentences);
    for (auto _ : state) {
        const QList<Sentence> out = applySubtitleCorrections(sentences, list, QStringLiteral("zh-Hans"), 3);
        benchmark::DoNotOptimize(out.constData());
    }
    const QList<Sentence> out = applySubtitleCorrections(sentences, list, QStringLiteral("zh-Hans"), 3);
    qsizetype changed = 0;
    // A line counts once even if both its text and its translation changed. The comparison goes by
    // position, so it relies on the result keeping the input's order and length.
    for (qsizetype i = 0; i < out.size(); ++i)
        changed += out[i].text != sentences[i].text || out[i].translation != sentences[i].translation;
    state.counters["corrections"] = double(list.size());
    state.counters["changed_lines"] = double(changed);
}
BENCHMARK(BM_ApplyTypical200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A harsh mix: common words corrected episode-wide, so that three lines in four change.
void BM_ApplyMostLinesChange200(benchmark::State &state)
{
    const Episode &e = episode();
    const QList<Sentence> sentences = parseSentences(e.transcript, QByteArrayView(e.translation));
    // About 61% of translations hold one of the two Chinese keys, 23% of lines hold "teh" and 21%
    // "um ". Together that is 1 - 0.39 * 0.77 * 0.79, or roughly 76% of lines.
    const QList<SubtitleCorrection> list = corrections();
    for (auto _ : state) {
        const QList<Sentence> out = applySubtitleCorrections(sentences, list, QStringLiteral("zh-Hans"), 3);
        benchmark::DoNotOptimize(out.constData());
    }
    const QList<Sentence> out = applySubtitleCorrections(sentences, list, QStringLiteral("zh-Hans"), 3);
    qsizetype changed = 0;
    for (qsizetype i = 0; i < out.size(); ++i)
        changed += out[i].text != sentences[i].text || out[i].translation != sentences[i].translation;
    state.counters["corrections"] = double(list.size());
    state.counters["changed_lines"] = double(changed);
}
BENCHMARK(BM_ApplyMostLinesChange200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// Supplies main(), which must be at global scope, hence its place after the namespace closes.
BENCHMARK_MAIN();
