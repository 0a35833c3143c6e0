/*
 * Scripted feeds and favourites that let a library test decide both what a fetch returns and when
 * it ends. A test fills the cached lists, answers or failures, hands the fake to the code it
 * checks, then reads the recorded calls. With a hold flag set, a fetch stays open on a promise
 * until the test ends it by hand; otherwise it is over by the time the call returns. The small
 * builders at the end make shows and episodes whose text and addresses follow from their ids.
 */
#pragma once

#include "features/library/mine_timeline_controller.h"
#include "services/podcast/podcast_feed_service.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QHash>
#include <QPromise>
#include <memory>
#include <stdexcept>

// Feeds and favourites the library tests script: the cached list of each show, revalidations
// held until the test ends them, and follows fetches answered at once or held.
namespace LibraryFakes {

// Counts from a fixed instant, so results don't depend on the clock: day(1) is 1'700'086'400
// seconds, and a larger number is a later time.
inline QDateTime day(int d)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + qint64(d) * 86'400, Qt::UTC);
}

class FakeFeeds final : public PodcastFeedService {
public:
    struct Read {
        QString showId;
        QString feedUrl;
        EpisodesCallback onEpisodes;
        std::shared_ptr<QPromise<void>> revalidation;
        bool finished = false;
    };

    QHash<QString, QList<RssEpisode>> cached;
    bool holdRevalidations = false;
    QList<Read> reads;

    // The position in `reads` is the index finish() takes. Without a hold the newest read is
    // finished at once, with no call to onEpisodes: the caller gets just the cached list and an
    // ended future.
    SwrFeedRead readEpisodes(const QString &showId, const QString &feedUrl, EpisodesCallback onEpisodes,
        DescriptionCallback, ErrorCallback) override
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        reads.append({ showId, feedUrl, std::move(onEpisodes), promise });
        SwrFeedRead out { cached.value(showId), promise->future() };
        if (!holdRevalidations)
            finish(int(reads.size()) - 1);
        return out;
    }
    QFuture<QList<RssEpisode>> loadEpisodes(const QString &) override { return {}; }

    // Ends a held revalidation; with a fetched list, hands it over first (a changed feed).
    void finish(int index, std::optional<QList<RssEpisode>> fetched = std::nullopt)
    {
        Read &r = reads[index];
        // A second finish of the same read does nothing, so its list is handed over at most once.
        if (r.finished)
            return;
        // Set before the callback runs, so running() no longer counts this read while the callback
        // is at work.
        r.finished = true;
        if (fetched)
            r.onEpisodes(*fetched);
        // Finished last: whoever waits on the future finds the new list already delivered.
        r.revalidation->finish();
    }
    int running() const
    {
        int n = 0;
        for (const Read &r : reads)
            n += r.finished ? 0 : 1;
        return n;
    }
};

// One fetch of the favourites: answered when the test says so.
struct PendingFetch {
    QPromise<void> ready;
    QList<FaveItem> items;
    QString error; // non-empty: the fetch fails with it
    bool answered = false;
    void answer(QList<FaveItem> list)
    {
        // The result is stored before `ready` finishes, because finishing is what lets
        // awaitFetch() go on and read it.
        items = std::move(list);
        answered = true;
        ready.finish();
    }
    void fail(const QString &message)
    {
        error = message;
        answered = true;
        ready.finish();
    }
};

// Takes the pointer by value, so the coroutine keeps the fetch alive while it is suspended.
inline QCoro::Task<QList<FaveItem>> awaitFetch(std::shared_ptr<PendingFetch> fetch)
{
    QFuture<void> ready = fetch->ready.future();
    co_await ready;
    // answer() and fail() end the same promise; only the error text tells them apart here.
    if (!fetch->error.isEmpty())
        throw std::runtime_error(fetch->error.toStdString());
    QList<FaveItem> items = fetch->items;
    co_return items;
}

// The exception is kept in the task and reaches whoever awaits it, as with a failed held fetch.
inline QCoro::Task<QList<FaveItem>> answerNow(QList<FaveItem> items, QString error)
{
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    co_return items;
}

// The favourites API: per target type, either an answer given at once or a held fetch.
struct FakeFaves {
    QHash<int, QList<FaveItem>> answers;
    QHash<int, QString> failures;
    bool hold = false;
    QList<std::shared_ptr<PendingFetch>> held;
    QList<FaveTargetType> calls;

    // The function refers to this object, so later changes to answers, failures or `hold` count
    // from the next call; the object must outlive it.
    std::function<QCoro::Task<QList<FaveItem>>(FaveTargetType)> function()
    {
        return [this](FaveTargetType type) -> QCoro::Task<QList<FaveItem>> {
            // Recorded before the branch, so held fetches count too.
            calls.append(type);
            if (hold) {
                auto fetch = std::make_shared<PendingFetch>();
                fetch->ready.start();
                held.append(fetch);
                return awaitFetch(fetch);
            }
            // A failure wins over an answer for the same type; a type with neither gives an empty
            // list.
            return answerNow(answers.value(int(type)), failures.value(int(type)));
        };
    }
};

// Without a day `createdAt` stays unset, the case of a follow with no known time.
inline FaveItem follow(const QString &showId, std::optional<int> followedDay, bool withFeed = true)
{
    FaveItem f;
    f.showId = showId;
    f.title = QStringLiteral("Show ") + showId;
    f.author = QStringLiteral("Author ") + showId;
    f.coverUrl = QStringLiteral("https://img.example/") + showId + QStringLiteral(".jpg");
    if (withFeed)
        f.feedUrl = QStringLiteral("https://feeds.example/") + showId + QStringLiteral(".xml");
    if (followedDay)
        f.createdAt = day(*followedDay);
    return f;
}

inline RssEpisode episode(const QString &guid, std::optional<int> publishedDay)
{
    RssEpisode e;
    e.guid = guid;
    e.title = QStringLiteral("Episode ") + guid;
    e.audioUrl = QStringLiteral("https://cdn.example/") + guid + QStringLiteral(".mp3");
    if (publishedDay)
        e.publishedAt = day(*publishedDay);
    return e;
}

} // namespace LibraryFakes
