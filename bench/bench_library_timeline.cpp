// The library timeline: 200 followed shows of 100 episodes each merged into one timeline
// (target: under 50 ms for the whole load), once from the feed cache (every list handed over
// at once) and once through the feeds' revalidation callbacks (lists that changed), each
// merge filtered, sorted, cut to 100 and folded into the timeline; the follows reordered
// after every merge and the first 30 rows drawn. Also the timeline rule alone: one show's
// list folded into a timeline of 19,900 entries.
#include "features/library/library_timeline.h"
#include "features/library/mine_timeline_controller.h"
#include "services/podcast/podcast_feed_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPromise>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

constexpr int showCount = 200;
constexpr int episodesPerShow = 100;

QString showId(int s)
{
    return QStringLiteral("show-%1").arg(s);
}

const QHash<QString, QList<RssEpisode>> &feeds()
{
    static const QHash<QString, QList<RssEpisode>> all = [] {
        QRandomGenerator rng(7);
        QHash<QString, QList<RssEpisode>> out;
        const qint64 base = 1'700'000'000'000;
        for (int s = 0; s < showCount; ++s) {
            QList<RssEpisode> list;
            for (int e = 0; e < episodesPerShow; ++e) {
                RssEpisode ep;
                ep.guid = QStringLiteral("%1-ep-%2").arg(showId(s)).arg(e);
                ep.title = QStringLiteral("Episode %1 of show %2").arg(e).arg(s);
                ep.audioUrl = QStringLiteral("https://cdn.example/%1.mp3").arg(ep.guid);
                ep.description = QStringLiteral("<p>Notes</p>");
                ep.durationMs = 1'800'000;
                // Feed order is mostly newest first, with a few out of place and some undated.
                if (rng.bounded(50) != 0)
                    ep.publishedAt = QDateTime::fromMSecsSinceEpoch(
                        base - qint64(e) * 86'400'000 - qint64(rng.bounded(86'400'000)), Qt::UTC);
                list.append(ep);
            }
            out.insert(showId(s), list);
        }
        return out;
    }();
    return all;
}

QList<FaveItem> follows()
{
    QList<FaveItem> out;
    for (int s = 0; s < showCount; ++s) {
        FaveItem f;
        f.showId = showId(s);
        f.title = QStringLiteral("Show %1").arg(s);
        f.coverUrl = QStringLiteral("https://img.example/%1.jpg").arg(s);
        f.feedUrl = QStringLiteral("https://feeds.example/%1.xml").arg(s);
        f.createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000 + s, Qt::UTC);
        out.append(f);
    }
    return out;
}

// Every read answers at once: from the cache, or (fetched) through the callback.
class InstantFeeds final : public PodcastFeedService {
public:
    bool fromCache = true;
    SwrFeedRead readEpisodes(const QString &id, const QString &, EpisodesCallback onEpisodes,
        DescriptionCallback, ErrorCallback) override
    {
        QPromise<void> done;
        done.start();
        if (!fromCache)
            onEpisodes(feeds().value(id));
        done.finish();
        return { fromCache ? feeds().value(id) : QList<RssEpisode>(), done.future() };
    }
    QFuture<QList<RssEpisode>> loadEpisodes(const QString &) override { return {}; }
};

QCoro::Task<QList<FaveItem>> answer(QList<FaveItem> items)
{
    co_return items;
}

void mergeAll(benchmark::State &state, bool fromCache)
{
    (void)feeds();
    InstantFeeds service;
    service.fromCache = fromCache;
    const QList<FaveItem> list = follows();
    qint64 entries = 0;
    for (auto _ : state) {
        LibraryServices s;
        s.listFaves = [list](FaveTargetType) { return answer(list); };
        s.feeds = &service;
        MineTimelineController controller(s);
        controller.load();
        // At least one turn: the rows drawn at its end belong to the load.
        do
            QCoreApplication::processEvents();
        while (controller.pendingFeeds() > 0 || controller.isLoading());
        entries = controller.entries().size();
        if (controller.timelineRows()->count() != MineTimelineController::pageSize) {
            state.SkipWithError("the first page of rows was not drawn");
            break;
        }
    }
    state.counters["entries"] = double(entries);
}

void BM_TimelineFromCache(benchmark::State &state)
{
    mergeAll(state, true);
}
void BM_TimelineFromFetch(benchmark::State &state)
{
    mergeAll(state, false);
}

void BM_ReplaceOneShow(benchmark::State &state)
{
    QList<TimelineEntry> timeline;
    QList<TimelineEntry> last;
    const int lastTag = showCount - 1;
    for (int s = 0; s < showCount; ++s) {
        auto f = std::make_shared<FaveItem>();
        f->showId = showId(s);
        QList<TimelineEntry> rows;
        for (const RssEpisode &e : LibraryOrder::keepNewest(feeds().value(f->showId), episodesPerShow))
            rows.append(TimelineEntry(e, f, s));
        if (s == showCount - 1)
            last = rows;
        else
            timeline = LibraryTimeline::replaceShow(timeline, s, rows);
    }
    for (auto _ : state) {
        QList<TimelineEntry> out = LibraryTimeline::replaceShow(timeline, lastTag, last);
        benchmark::DoNotOptimize(out.size());
    }
}

} // namespace

BENCHMARK(BM_TimelineFromCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineFromFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceOneShow)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
