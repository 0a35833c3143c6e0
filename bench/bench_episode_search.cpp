// In-show episode search: one keystroke's answer over a show of 5,000 episodes with shownotes
// (a few KB of HTML each, links, lists, bare addresses, Japanese and emoji). The notes are
// prepared once beforehand, as the page does in its worker; each iteration is one keystroke:
// the query changes, the hits are found with their snippets, and the rows on screen (the first
// 12, highlighted title and snippet) are drawn from the model. The goal is under 30 ms per keystroke. Run:
// build/bench/bench/bench_episode_search
#include "features/show_detail/show_episode_search_controller.h"
#include "services/podcast/podcast_feed_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

class FixedFeeds : public PodcastFeedService {
public:
    explicit FixedFeeds(QList<RssEpisode> list)
        : m_list(std::move(list))
    { }
    SwrFeedRead readEpisodes(
        const QString &, const QString &, EpisodesCallback, DescriptionCallback, ErrorCallback) override
    {
        QPromise<void> done;
        done.start();
        done.finish();
        return { m_list, done.future() };
    }
    QFuture<QList<RssEpisode>> loadEpisodes(const QString &) override { return {}; }

private:
    QList<RssEpisode> m_list;
};

const QStringList words = {
    QStringLiteral("ramen"),
    QStringLiteral("tokyo"),
    QStringLiteral("grammar"),
    QStringLiteral("listening"),
    QStringLiteral("weekend"),
    QStringLiteral("phrasal"),
    QStringLiteral("verbs"),
    QStringLiteral("interview"),
    QStringLiteral("travel"),
    QStringLiteral("culture"),
    QStringLiteral("history"),
    QStringLiteral("music"),
    QStringLiteral("coffee"),
    QStringLiteral("market"),
    QStringLiteral("science"),
    QStringLiteral("story"),
    QStringLiteral("東京"),
    QStringLiteral("英語"),
    QStringLiteral("🍜"),
    QStringLiteral("the"),
    QStringLiteral("and"),
    QStringLiteral("with"),
    QStringLiteral("about"),
    QStringLiteral("learners"),
    QStringLiteral("episode"),
};

QString sentence(QRandomGenerator &rng, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(words.at(int(rng.bounded(words.size()))));
    return out.join(QLatin1Char(' '));
}

QList<RssEpisode> makeShow(int count)
{
    QRandomGenerator rng(35);
    QList<RssEpisode> list;
    for (int i = 0; i < count; ++i) {
        RssEpisode e;
        e.guid = QStringLiteral("guid-%1").arg(i);
        e.title = QStringLiteral("Episode %1: ").arg(i) + sentence(rng, 5);
        e.audioUrl = QStringLiteral("https://cdn.example/%1.mp3").arg(i);
        e.durationMs = 1'200'000 + i;
        e.publishedAt = QDateTime::fromSecsSinceEpoch(1'600'000'000 + i * 86400LL, Qt::UTC);
        QString html = QStringLiteral("<p>") + sentence(rng, 60) + QStringLiteral("</p><ul>");
        for (int k = 0; k < 6; ++k)
            html += QStringLiteral("<li>") + sentence(rng, 12) + QStringLiteral("</li>");
        html += QStringLiteral("</ul><p>Links: <a href=\"https://example.com/%1\">").arg(i) + sentence(rng, 4)
            + QStringLiteral("</a> https://example.com/raw/%1</p><p>").arg(i) + sentence(rng, 120)
            + QStringLiteral("</p>");
        e.description = html;
        list.append(e);
    }
    return list;
}

struct Rig {
    std::unique_ptr<FixedFeeds> feeds;
    std::unique_ptr<ShowDetailController> show;
    ShowEpisodeSearchController *search = nullptr;
    qint64 prepareMs = 0;
};

Rig &rig()
{
    static Rig r = [] {
        Rig r;
        r.feeds = std::make_unique<FixedFeeds>(makeShow(5000));
        ShowDetailServices s;
        s.feeds = r.feeds.get();
        s.getShow = [](QString id) -> QCoro::Task<Show> {
            Show show;
            show.id = id;
            show.feedUrl = QStringLiteral("https://feeds.example/show.xml");
            co_return show;
        };
        r.show = std::make_unique<ShowDetailController>(s, QStringLiteral("s1"));
        r.show->loadShow();
        QElapsedTimer t;
        t.start();
        while (r.show->episodes().size() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        r.search = ShowEpisodeSearchController::of(r.show.get());
        while (r.search->preparing() || r.search->notesRevision() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        r.prepareMs = t.elapsed();
        return r;
    }();
    return r;
}

// Typing a query letter by letter, again and again: each iteration is one keystroke.
void typing(benchmark::State &state, const QString &query)
{
    Rig &r = rig();
    // Keystrokes are whole characters: the prefixes end between code points.
    QList<qsizetype> ends;
    for (qsizetype i = 1; i <= query.size(); ++i)
        if (i == query.size() || !query.at(i).isLowSurrogate())
            ends.append(i);
    qsizetype at = 0;
    qint64 hits = 0;
    qint64 keys = 0;
    for (auto _ : state) {
        at = (at + 1) % ends.size();
        r.search->onQueryChanged(query.left(ends.at(at)));
        hits += r.search->hitCount();
        EpisodeSearchHitModel *rows = r.search->hitRows();
        for (int row = 0; row < std::min(12, rows->rowCount()); ++row)
            benchmark::DoNotOptimize(rows->rowAt(row));
        ++keys;
    }
    state.counters["hits_per_key"] = double(hits) / double(std::max<qint64>(1, keys));
    state.counters["prepare_ms_once"] = double(r.prepareMs);
}

// Many hits (every row built with highlights), two words over title and notes, and a query
// that matches nothing (every text scanned to the end).
void BM_KeystrokeCommonWord(benchmark::State &state)
{
    typing(state, QStringLiteral("the ramen"));
}
void BM_KeystrokeTwoWords(benchmark::State &state)
{
    typing(state, QStringLiteral("tokyo grammar"));
}
void BM_KeystrokeNoMatch(benchmark::State &state)
{
    typing(state, QStringLiteral("zebra crossing"));
}
void BM_KeystrokeJapanese(benchmark::State &state)
{
    typing(state, QStringLiteral("東京 🍜"));
}

BENCHMARK(BM_KeystrokeCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeJapanese)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
