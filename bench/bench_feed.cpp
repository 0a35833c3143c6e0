// Feed parsing speed and memory: the app's parser (XML, item mapping, dates, durations, the
// channel shownote) on a real 1.6 MB feed of 730 items and on a generated 5,000-item feed.
//
// With MERLOWAVE_JS_RSS_PARSER_DIR pointing at a folder whose node_modules holds the npm
// package rss-parser, BM_CompareWithJs also times that parser under node on the same bytes
// and reports the ratio. Peak memory is measured in a forked child per feed.
#include "services/podcast/rss_feed_parser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The feed is read from disk on the first call and kept in a function-local static; later calls
// return the same bytes without touching the file. Since QByteArray is implicitly shared,
// returning it by value does not copy the 1.6 MB.
QByteArray giantbomb()
{
    static const QByteArray bytes = [] {
        // MERLOWAVE_TESTDATA_DIR has to be a string literal macro set by the build, because it is
        // joined to the path at compile time.
        QFile f(QStringLiteral(MERLOWAVE_TESTDATA_DIR "/rss/rssparser/giantbomb-podcast.rss"));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("giantbomb-podcast.rss not found");
        return f.readAll();
    }();
    return bytes;
}

// Items shaped like a real show's: CDATA HTML notes, itunes fields, mixed date zones.
QByteArray generated5000()
{
    static const QByteArray bytes = [] {
        QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                         "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
                         "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                         "<title>Generated Show</title><link>https://show.example/</link>\n"
                         "<description><![CDATA[<p>A show for learners.</p><p>New episodes every day, "
                         "see https://show.example/about for more.</p>]]></description>\n"
                         "<itunes:author>Someone</itunes:author><itunes:explicit>no</itunes:explicit>\n";
        static const char *zones[] = { "GMT", "+0000", "-0500", "PST", "+0530" };
        static const char *months[]
            = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        for (int i = 0; i < 5000; ++i) {
            // Every variation below is derived from the index alone, so each run builds the same
            // bytes and timings can be compared between runs.
            const QByteArray n = QByteArray::number(i);
            out += "<item>\n  <title>Episode " + n + ": Slow news for learners &amp; friends</title>\n";
            out += "  <link>https://show.example/episodes/" + n + "</link>\n";
            // Every fiftieth item (0, 50, up to 4950) goes without a guid, which makes 100 items
            // of the 5,000.
            if (i % 50 != 0)
                out += "  <guid isPermaLink=\"false\">show-example-episode-" + n + "</guid>\n";
            // The day stays within 1 to 28, so it exists in every month, and the hour is one digit
            // behind a fixed 0. Item 17 gives "Tue, 18 Jun 2012 07:30:00 -0500".
            out += "  <pubDate>Tue, " + QByteArray::number(1 + i % 28) + " " + months[i % 12] + " "
                + QByteArray::number(2010 + i % 15) + " 0" + QByteArray::number(i % 10) + ":30:00 "
                + zones[i % 5] + "</pubDate>\n";
            // Three duration notations take turns: plain seconds, h:mm:ss and mm:ss. Item 0 gets
            // "600", item 1 gets "1:01:15" and item 2 gets "12:07". The minutes of the last form
            // run from 10 to 59, so they need no padding.
            QByteArray duration;
            if (i % 3 == 0)
                duration = QByteArray::number(600 + i);
            else if (i % 3 == 1)
                duration = "1:0" + QByteArray::number(i % 10) + ":15";
            else
                duration = QByteArray::number(10 + i % 50) + ":07";
            out += "  <itunes:duration>" + duration + "</itunes:duration>\n";
            // Multiples of 7 are marked "yes" and the others "clean".
            out += "  <itunes:explicit>" + QByteArray(i % 7 ? "clean" : "yes") + "</itunes:explicit>\n";
            out += "  <enclosure url=\"https://cdn.show.example/audio/episode-" + n
                + ".mp3\" length=\"34567890\" type=\"audio/mpeg\"/>\n";
            out += "  <itunes:image href=\"https://cdn.show.example/art/" + n + ".jpg\"/>\n";
            out += "  <description><![CDATA[<p>In this episode we talk about the news of the day, slowly and "
                   "clearly.</p><ul><li>Topic one: the weather</li><li>Topic two: the markets</li><li>Topic "
                   "three: sport</li></ul><p>Transcript and vocabulary at <a href=\"https://show.example/t/"
                + n + "\">our site</a>. Support us at https://show.example/support.</p>]]></description>\n";
            out += "  <itunes:summary>In this episode we talk about the news of the day, slowly and clearly."
                   "</itunes:summary>\n</item>\n";
        }
        out += "</channel>\n</rss>\n";
        return out;
    }();
    return bytes;
}

// Maps a benchmark argument to its input: 0 is the real feed, anything else the generated one. The
// benchmarks that use it choose their labels by the same test on 0, so a new feed needs a change
// in both places.
QByteArray feedFor(int which)
{
    return which == 0 ? giantbomb() : generated5000();
}

// Peak resident memory that one parse adds, measured in a forked child.
double peakParseMB(const QByteArray &bytes)
{
    // The child sends its result back through this pipe as the raw bytes of one double, which
    // works because both ends are the same program image.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Hand back what earlier runs freed, so the parse's own pages are counted.
        malloc_trim(0);
        long pages = 0, resident = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            // The second field is the resident size in pages. With 4096-byte pages, 25,600 of them
            // make a base of 102,400 kB.
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose(f);
        }
        const double baseKb = double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
        // Start the high-water mark here: the child inherits the parent's.
        if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
            // Writing 5 to clear_refs resets the process's peak resident size to its current one,
            // so VmHWM below reflects what happens from here on. It has to come before the parse.
            std::fputs("5", f);
            std::fclose(f);
        }
        {
            // The result is freed at the end of this block, yet it still counts: the figure read
            // afterwards is a high-water mark, which does not fall when memory is released.
            auto feed = RssFeed::parse(bytes);
            benchmark::DoNotOptimize(feed);
        }
        double peakKb = 0;
        if (FILE *f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "VmHWM: %lf kB", &peakKb) == 1)
                    break;
            std::fclose(f);
        }
        const double mb = (peakKb - baseKb) / 1024.0;
        if (write(fds[1], &mb, sizeof mb) != sizeof mb)
            _exit(1);
        // _exit skips the exit handlers and the flushing of stdio buffers inherited from the
        // parent, which would otherwise run or print a second time.
        _exit(0);
    }
    // The parent must drop its own write end. Otherwise a child that died without writing would
    // leave the read below waiting forever instead of seeing end of file and giving -1.
    close(fds[1]);
    double mb = -1;
    if (read(fds[0], &mb, sizeof mb) != sizeof mb)
        mb = -1;
    close(fds[0]);
    // Reaps the child, so that repeated measurements leave no zombies behind.
    waitpid(pid, nullptr, 0);
    return mb;
}

// Times whole parses of one feed. The bytes are fetched before the loop and the memory child is
// forked after it, so neither counts towards the time.
void BM_ParseFeed(benchmark::State &state)
{
    const QByteArray bytes = feedFor(int(state.range(0)));
    qsizetype episodes = 0;
    for (auto _ : state) {
        auto feed = RssFeed::parse(bytes);
        if (!feed) {
            // SkipWithError does not leave a range-based loop by itself, hence the return; the
            // label and counters are then not set.
            state.SkipWithError("parse failed");
            return;
        }
        episodes = feed->episodes.size();
        benchmark::DoNotOptimize(feed);
    }
    // The library divides this total by the measured time to report throughput, so it must cover
    // all iterations and not one parse.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.SetLabel(state.range(0) == 0 ? "giantbomb-podcast.rss" : "generated-5000");
    state.counters["episodes"] = double(episodes);
    // Input size is in units of 1,000,000 bytes, while peak_MB comes from peakParseMB in units of
    // 1,048,576.
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
    state.counters["peak_MB"] = peakParseMB(bytes);
}
BENCHMARK(BM_ParseFeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bare tokenizer on the same text, for scale: the parser cannot be faster than this.
void BM_XmlTokensOnly(benchmark::State &state)
{
    const QByteArray bytes = feedFor(int(state.range(0)));
    for (auto _ : state) {
        QXmlStreamReader xml(bytes);
        xml.setNamespaceProcessing(false);
        // An XML error also makes atEnd() true, so the loop ends on malformed text too.
        while (!xml.atEnd())
            xml.readNext();
        benchmark::DoNotOptimize(xml.hasError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.SetLabel(state.range(0) == 0 ? "giantbomb-podcast.rss" : "generated-5000");
}
BENCHMARK(BM_XmlTokensOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Hostile documents (the shapes of tests/services/podcast/tst_hostile_feeds.cpp): each must
// parse, or fail, in well under a second and 200 MB.
struct Hostile {
    const char *name;
    // A function and not the bytes, so that each of these large documents is built only when its
    // own benchmark runs.
    QByteArray (*make)();
};

// Leaves rss and channel open; whoever uses it must append the closing tags.
QByteArray hostileHead()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>t</title>";
}

// The description goes into CDATA, so its markup reaches the XML reader as plain text. It must not
// contain "]]>", which would end the section early.
QByteArray hostileItem(const QByteArray &description)
{
    return "<item><title>e</title><enclosure url=\"https://a.example/e.mp3\"/><description><![CDATA["
        + description + "]]></description></item>";
}

// Puts the HTML in the channel's own description and adds one tiny item, so nearly all the work
// lies in the channel notes.
QByteArray channelNotes(const QByteArray &html)
{
    return hostileHead() + "<description><![CDATA[" + html + "]]></description>" + hostileItem("x")
        + "</channel></rss>";
}

// The attribute names must differ (a0 to a999999), since a repeated name is an XML error that
// would stop the reader at the second attribute. The attributes come to about 11.9 MB in a single
// tag.
QByteArray attributeFlood()
{
    QByteArray a;
    for (int i = 0; i < 1'000'000; ++i)
        a += " a" + QByteArray::number(i) + "=\"1\"";
    return hostileHead() + "<item><enclosure url=\"u\"" + a + "/></item></channel></rss>";
}

QByteArray millionItems()
{
    QByteArray out = hostileHead();
    for (int i = 0; i < 1'000'000; ++i)
        out += "<item><enclosure url=\"https://a.example/" + QByteArray::number(i) + "\"/></item>";
    return out + "</channel></rss>";
}

// The position in this table is the benchmark's argument. The lambdas capture nothing and state
// their return type, so they convert to the plain function pointer in make.
const Hostile hostile[] = {
    { "span-1M",
        []() -> QByteArray { return channelNotes(QByteArray("<span>").repeated(1'000'000) + "x"); } },
    { "div-200k", []() -> QByteArray { return channelNotes(QByteArray("<div>").repeated(200'000) + "x"); } },
    { "ibus-50k",
        []() -> QByteArray { return channelNotes(QByteArray("<i><b><u><s>").repeated(50'000) + "x"); } },
    { "font-1M",
        []() -> QByteArray { return channelNotes(QByteArray("<font>").repeated(1'000'000) + "x"); } },
    { "attributes-1M", attributeFlood },
    { "items-1M", millionItems },
    { "cdata-50MB-item",
        []() -> QByteArray {
            return hostileHead() + hostileItem(QByteArray(50'000'000, 'x')) + "</channel></rss>";
        } },
    { "cdata-50MB-channel", []() -> QByteArray { return channelNotes(QByteArray(50'000'000, 'x')); } },
    { "entity-200k",
        []() -> QByteArray {
            // The DOCTYPE must precede the root element, so hostileHead() cannot be used here.
            // About 600 kB of references stand for 200,000 x 4,000 = 800 million characters, and
            // each expansion stays below the 4,096 characters QXmlStreamReader allows one entity
            // by default.
            return "<!DOCTYPE rss [<!ENTITY e \"" + QByteArray(4000, 'y') + "\">]><rss><channel>"
                + hostileItem("x") + "<description>" + QByteArray("&e;").repeated(200'000)
                + "</description></channel></rss>";
        } },
    { "nested-15M",
        []() -> QByteArray {
            // There is no CDATA here, so the 45 MB of tags are real XML elements nested 15 million
            // deep. They are never closed, which makes the document ill-formed at </description>.
            return hostileHead() + "<item><enclosure url=\"u\"/><description>"
                + QByteArray("<a>").repeated(15'000'000) + "</description></item></channel></rss>";
        } },
};

// Unlike in BM_ParseFeed, a failed parse is an accepted outcome here: it is reported as parsed = 0
// and the run goes on.
void BM_HostileFeed(benchmark::State &state)
{
    const Hostile &h = hostile[state.range(0)];
    const QByteArray bytes = h.make();
    bool parsed = false;
    for (auto _ : state) {
        auto feed = RssFeed::parse(bytes);
        parsed = feed.has_value();
        benchmark::DoNotOptimize(feed);
    }
    state.SetLabel(h.name);
    state.counters["parsed"] = parsed ? 1 : 0;
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
    state.counters["peak_MB"] = peakParseMB(bytes);
}
// The range follows the table's size, so a new entry is picked up without a change here.
BENCHMARK(BM_HostileFeed)->DenseRange(0, int(std::size(hostile)) - 1)->Unit(benchmark::kMillisecond);

// Times rss-parser (npm) under node on the same bytes: ms per parse and peak memory.
const char *jsScript = R"JS(
const fs = require('fs');
const Parser = require('rss-parser');
const [file, roundsText] = process.argv.slice(-2);
const rounds = +roundsText;
const text = fs.readFileSync(file, 'utf8');
const parser = new Parser();
(async () => {
  const base = process.memoryUsage().rss;
  let items = 0;
  const first = await parser.parseString(text);
  items = first.items.length;
  const peak1 = process.resourceUsage().maxRSS * 1024;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < rounds; ++i) await parser.parseString(text);
  const ms = Number(process.hrtime.bigint() - t0) / 1e6 / rounds;
  console.log(JSON.stringify({ms, items, peak_mb: (peak1 - base) / 1048576}));
})().catch(e => { console.error(String(e)); process.exit(1); });
)JS";

// Parses the feed in this process, then has node parse the same bytes from a temporary file, and
// reports both as counters. Without node or the package it is skipped with a message and the other
// benchmarks still run.
void BM_CompareWithJs(benchmark::State &state)
{
    const QString dir = qEnvironmentVariable("MERLOWAVE_JS_RSS_PARSER_DIR");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (dir.isEmpty() || node.isEmpty() || !QFile::exists(dir + QStringLiteral("/node_modules/rss-parser"))) {
        state.SkipWithError("set MERLOWAVE_JS_RSS_PARSER_DIR to a folder with node_modules/rss-parser");
        for (auto _ : state) { }
        return;
    }
    const QByteArray bytes = feedFor(int(state.range(0)));
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("feed.xml"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    // Closing flushes the buffered bytes, so node finds the complete file.
    out.close();
    // Also passed to the script, so both means are taken over the same number of parses.
    constexpr int rounds = 10;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i)
            benchmark::DoNotOptimize(RssFeed::parse(bytes));
        const double cppMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

        QProcess js;
        js.setWorkingDirectory(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets require() find the package, as the script is given on the command line and has no
        // folder of its own to search from.
        env.insert(QStringLiteral("NODE_PATH"), dir + QStringLiteral("/node_modules"));
        js.setProcessEnvironment(env);
        // The script takes the last two arguments, so the file and the round count must stay last
        // and in this order. The "--" ends node's own options.
        js.start(node,
            { QStringLiteral("-e"), QString::fromUtf8(jsScript), QStringLiteral("--"), file,
                QString::number(rounds) });
        // Waits up to ten minutes, as the default of 30 seconds could cut off a slow run.
        js.waitForFinished(600'000);
        const QJsonObject r = QJsonDocument::fromJson(js.readAllStandardOutput()).object();
        // The exit code alone is not enough: a process that did not start or is still running has
        // no useful code, but its output holds no JSON object either.
        if (js.exitCode() != 0 || r.isEmpty()) {
            state.SkipWithError("node run failed");
            return;
        }
        // The script's mean leaves out its first parse, which it uses for the item count and the
        // peak memory.
        const double jsMs = r.value(QStringLiteral("ms")).toDouble();
        // Manual time is given in seconds. Only the C++ mean becomes the benchmark's time; node's
        // figures appear just as counters.
        state.SetIterationTime(cppMs / 1000.0);
        state.counters["cpp_ms"] = cppMs;
        state.counters["js_ms"] = jsMs;
        state.counters["cpp_MBps"] = double(bytes.size()) / 1e6 / (cppMs / 1000.0);
        state.counters["js_MBps"] = double(bytes.size()) / 1e6 / (jsMs / 1000.0);
        // Above 1 means node took longer: 60 ms against 20 ms gives 3.
        state.counters["js_over_cpp"] = jsMs / cppMs;
        state.counters["js_items"] = r.value(QStringLiteral("items")).toDouble();
        state.counters["js_peak_MB"] = r.value(QStringLiteral("peak_mb")).toDouble();
    }
    state.SetLabel(state.range(0) == 0 ? "giantbomb-podcast.rss" : "generated-5000");
}
// One iteration is enough, because it already averages several parses on each side. Manual time
// keeps the node process out of the reported time.
BENCHMARK(BM_CompareWithJs)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags, such as --benchmark_filter, out of the argument list before
    // the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
