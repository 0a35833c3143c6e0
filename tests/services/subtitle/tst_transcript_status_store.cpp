/*
 * Checks how a TranscriptStatusStore gathers single status requests into batches, publishes the
 * answers and treats failures. Most tests inject a FakeBatch as the store's fetch function, while
 * the last one goes through PodcastApi to a fake backend. A request is only queued at first, so a
 * test must let the event loop run before it looks at calls or statuses. Each FakeBatch is
 * declared before its store because the store's function points back to it and must not outlive
 * it.
 */
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_api.h"
#include "services/subtitle/transcript_status_store.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A scripted batch call: records each chunk, answers "ready" with a zh translation, or fails
// the chunks whose number is in `failing` (counting from 0).
struct FakeBatch {
    // Failed chunks are recorded here too, so a position in this list is the same chunk number
    // that `failing` uses.
    QList<QList<TranscriptRef>> calls;
    QSet<int> failing;

    TranscriptStatusStore::FetchBatch fn()
    {
        // The work is left to a static coroutine that takes the pointer as a parameter, which puts
        // it in the coroutine frame. Had the lambda been the coroutine, its captures would live in
        // the lambda object and could be gone on resuming.
        return [this](QList<TranscriptRef> refs) { return answer(this, std::move(refs)); };
    }

    static QCoro::Task<QList<EpisodeTranscriptStatus>> answer(FakeBatch *self, QList<TranscriptRef> refs)
    {
        // The number is taken before the append and before the wait, so it stays right even if
        // another call is recorded meanwhile.
        const int n = int(self->calls.size());
        self->calls.append(refs);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // answers arrive later, as over the wire
        // Thrown after the wait, so the failure reaches whoever awaits the task and not the code
        // that called fn().
        if (self->failing.contains(n))
            throw std::runtime_error("backend down");
        QList<EpisodeTranscriptStatus> out;
        for (const TranscriptRef &r : refs) {
            EpisodeTranscriptStatus s = EpisodeTranscriptStatus::none(r.showId, r.rssGuid);
            s.status = TranscriptStatus::Ready;
            s.translationUrls = QList<QPair<QString, QString>> { { u"zh"_s, u"https://cdn/zh"_s } };
            out.append(s);
        }
        co_return out;
    }
};

// Guids count from 0: refs(450) gives g0 to g449, so in chunks of 200 the second starts at g200
// and the third at g400.
QList<TranscriptRef> refs(int n, const QString &prefix = u"g"_s)
{
    QList<TranscriptRef> out;
    for (int i = 0; i < n; ++i)
        out.append({ u"show"_s, prefix + QString::number(i) });
    return out;
}

} // namespace

class TestTranscriptStatusStore : public QObject {
    Q_OBJECT
private slots:
    void onePassOneBatch();
    void ignoredRequests();
    void chunksRunInSequence();
    void failedChunkIsForgotten();
    void originalOnly();
    void refreshAll();
    void realApiChunksAndMissingRefs();
};

void TestTranscriptStatusStore::onePassOneBatch()
{
    FakeBatch batch;
    QList<QString> told;
    // This callback runs once for each episode, while statusesChanged is emitted once for a whole
    // batch: three calls against one signal here.
    TranscriptStatusStore store(batch.fn(), [&](const EpisodeTranscriptStatus &s) { told << s.rssGuid; });
    QSignalSpy published(&store, &TranscriptStatusStore::statusesChanged);
    store.requestStatus(u"show"_s, u"a"_s);
    store.requestStatus(u"show"_s, u"b"_s);
    store.requestStatus(u"show"_s, u"c"_s);
    QVERIFY(batch.calls.isEmpty()); // not before the pass ends
    QTRY_COMPARE(told.size(), 3);
    QCOMPARE(batch.calls.size(), 1);
    QCOMPARE(batch.calls[0].size(), 3);
    QCOMPARE(published.size(), 1);
    QCOMPARE(store.statusOf(u"show"_s, u"b"_s), TranscriptStatus::Ready);
    // The key joins show id and guid with a bar, and the value lists the languages that have a
    // translation.
    QCOMPARE(store.langs().value(u"show|b"_s), QStringList { u"zh"_s });
    QCOMPARE(store.statusNameOf(u"show"_s, u"b"_s), u"ready"_s);
    // A ref that was never asked for has an empty name, which keeps it apart from any real status.
    QCOMPARE(store.statusNameOf(u"show"_s, u"zz"_s), QString());
}

void TestTranscriptStatusStore::ignoredRequests()
{
    FakeBatch batch;
    TranscriptStatusStore store(batch.fn(), {});
    store.requestStatus(QString(), u"a"_s);
    store.requestStatus(u"show"_s, QString());
    // A status that was put counts as known, so the request on the next line must not show up in
    // the batch.
    store.put(u"show"_s, u"put"_s, TranscriptStatus::Processing, {});
    store.requestStatus(u"show"_s, u"put"_s);
    store.requestStatus(u"show"_s, u"a"_s);
    store.requestStatus(u"show"_s, u"a"_s); // already queued
    QTRY_COMPARE(batch.calls.size(), 1);
    QCOMPARE(batch.calls[0], QList<TranscriptRef>({ { u"show"_s, u"a"_s } }));
    // Waits for the answer and not just the call, so that the next request meets a known status
    // instead of a running fetch.
    QTRY_VERIFY(store.statusOf(u"show"_s, u"a"_s).has_value());
    store.requestStatus(u"show"_s, u"a"_s); // already fetched
    // Nothing signals a request that is not sent, so the loop gets 20 ms in which a wrong second
    // batch could appear.
    QTest::qWait(20);
    QCOMPARE(batch.calls.size(), 1);
    QCOMPARE(store.statusOf(u"show"_s, u"put"_s), TranscriptStatus::Processing);
}

void TestTranscriptStatusStore::chunksRunInSequence()
{
    FakeBatch batch;
    TranscriptStatusStore store(batch.fn(), {});
    QSignalSpy published(&store, &TranscriptStatusStore::statusesChanged);
    for (const TranscriptRef &r : refs(450))
        store.requestStatus(r.showId, r.rssGuid);
    // One signal per chunk: 450 refs are cut into 200, 200 and 50, and each answer is published
    // without waiting for the rest.
    QTRY_COMPARE(published.size(), 3);
    QCOMPARE(batch.calls.size(), 3);
    QCOMPARE(batch.calls[0].size(), 200);
    QCOMPARE(batch.calls[1].size(), 200);
    QCOMPARE(batch.calls[2].size(), 50);
    QCOMPARE(batch.calls[2].last().rssGuid, u"g449"_s);
    QCOMPARE(store.statuses().size(), 450);
}

void TestTranscriptStatusStore::failedChunkIsForgotten()
{
    FakeBatch batch;
    // Chunk 1 is the second one, so g200 to g399 get no status.
    batch.failing = { 1 };
    TranscriptStatusStore store(batch.fn(), {});
    QSignalSpy published(&store, &TranscriptStatusStore::statusesChanged);
    for (const TranscriptRef &r : refs(450))
        store.requestStatus(r.showId, r.rssGuid);
    // The third chunk is still sent after the second has failed, and only the two good ones
    // publish.
    QTRY_COMPARE(batch.calls.size(), 3);
    QTRY_COMPARE(published.size(), 2);
    QVERIFY(store.statusOf(u"show"_s, u"g0"_s));
    QVERIFY(!store.statusOf(u"show"_s, u"g200"_s));
    QVERIFY(store.statusOf(u"show"_s, u"g400"_s));
    // The failed chunk's refs can be asked for again; the others are not refetched.
    store.requestStatus(u"show"_s, u"g200"_s);
    store.requestStatus(u"show"_s, u"g0"_s);
    // The retry is call number 3, which is not in `failing`, so it succeeds.
    QTRY_COMPARE(batch.calls.size(), 4);
    QCOMPARE(batch.calls[3], QList<TranscriptRef>({ { u"show"_s, u"g200"_s } }));
    QTRY_VERIFY(store.statusOf(u"show"_s, u"g200"_s));
}

void TestTranscriptStatusStore::originalOnly()
{
    // Only put() fills this store, so it needs no fetch function.
    TranscriptStatusStore store({}, {});
    store.put(u"s"_s, u"ready-zh"_s, TranscriptStatus::Ready, { u"zh-Hans"_s });
    store.put(u"s"_s, u"ready-none"_s, TranscriptStatus::Ready, {});
    store.put(u"s"_s, u"processing"_s, TranscriptStatus::Processing, {});
    QVERIFY(!store.isOriginalOnly(u"s"_s, u"ready-zh"_s, u"zh-Hans"_s));
    // Original only means a ready transcript without a translation in the asked language. A
    // transcript that is not ready, or an unknown ref, gives false.
    QVERIFY(store.isOriginalOnly(u"s"_s, u"ready-zh"_s, u"ja"_s));
    QVERIFY(store.isOriginalOnly(u"s"_s, u"ready-none"_s, u"ja"_s));
    QVERIFY(!store.isOriginalOnly(u"s"_s, u"processing"_s, u"ja"_s));
    QVERIFY(!store.isOriginalOnly(u"s"_s, u"unknown"_s, u"ja"_s));
}

void TestTranscriptStatusStore::refreshAll()
{
    FakeBatch batch;
    TranscriptStatusStore store(batch.fn(), {});
    TestSupport::waitTask(store.refreshAll());
    QVERIFY(batch.calls.isEmpty()); // nothing fetched yet: no request
    store.requestStatus(u"show"_s, u"a"_s);
    store.requestStatus(u"show"_s, u"b"_s);
    QTRY_VERIFY(store.statusOf(u"show"_s, u"b"_s));
    store.put(u"show"_s, u"c"_s, TranscriptStatus::Queued, {});
    // Call 0 fetched a and b, so the refresh is call 1 and fails.
    batch.failing = { 1 };
    TestSupport::waitTask(store.refreshAll());
    QCOMPARE(batch.calls.size(), 2);
    // A refresh asks again for every known ref, including c, which was put and never fetched.
    QCOMPARE(batch.calls[1],
        QList<TranscriptRef>({ { u"show"_s, u"a"_s }, { u"show"_s, u"b"_s }, { u"show"_s, u"c"_s } }));
    QCOMPARE(
        store.statusOf(u"show"_s, u"c"_s), TranscriptStatus::Queued); // a failed refresh keeps old values
}

void TestTranscriptStatusStore::realApiChunksAndMissingRefs()
{
    // Through the real batch call: 450 refs are three requests, and refs the reply lacks are none.
    ApiTest::Fixture fixture;
    QVERIFY(fixture.start());
    // The reply is built from the request's own items, since each chunk asks for different refs.
    fixture.backend->on("POST", "/api/v1/podcast/transcripts/batch", [](const FakeBackend::Request &r) {
        QJsonArray items;
        const QJsonArray asked = r.json().value(u"items"_s).toArray();
        // Even positions are answered, so g0 comes back ready and g1 is missing from the reply.
        for (int i = 0; i < asked.size(); i += 2) { // every other ref is left out
            QJsonObject o = asked[i].toObject();
            o.insert(u"status"_s, u"ready"_s);
            o.insert(u"translations"_s,
                QJsonObject {
                    { u"ja"_s, QJsonArray { QJsonObject { { u"source"_s, 3 }, { u"url"_s, u"u"_s } } } } });
            items.append(o);
        }
        return FakeBackend::Reply::envelope(QJsonObject { { u"items"_s, items } });
    });
    PodcastApi api(fixture.client.get());
    int told = 0;
    TranscriptStatusStore store(
        [&api](QList<TranscriptRef> chunk) { return api.getTranscriptStatuses(std::move(chunk)); },
        [&told](const EpisodeTranscriptStatus &) { ++told; });
    for (const TranscriptRef &r : refs(450))
        store.requestStatus(r.showId, r.rssGuid);
    // The count reaches 450 although the replies hold only 225 items, because missing refs are
    // reported too. Real requests take longer, hence 20 s in place of the default wait.
    QTRY_COMPARE_WITH_TIMEOUT(told, 450, 20000);
    const auto calls = fixture.backend->requests("POST", "/api/v1/podcast/transcripts/batch");
    QCOMPARE(calls.size(), size_t(3));
    QList<qsizetype> sizes;
    for (const auto &c : calls)
        sizes << c.json().value(u"items"_s).toArray().size();
    QCOMPARE(sizes, QList<qsizetype>({ 200, 200, 50 }));
    QCOMPARE(store.statusOf(u"show"_s, u"g0"_s), TranscriptStatus::Ready);
    QCOMPARE(store.langs().value(u"show|g0"_s), QStringList { u"ja"_s });
    // A missing ref is stored as None. That differs from having no value, which would let it be
    // requested again.
    QCOMPARE(store.statusOf(u"show"_s, u"g1"_s), TranscriptStatus::None);
    QCOMPARE(store.langs().value(u"show|g1"_s), QStringList {});
    QCOMPARE(store.statuses().size(), 450);
    fixture.stop();
}

QTEST_GUILESS_MAIN(TestTranscriptStatusStore)
#include "tst_transcript_status_store.moc"
