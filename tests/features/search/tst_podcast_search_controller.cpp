// The show search's state machine on a fake clock, with directory and backend answers held
// until the test releases them, in any order.
#include "fake_ticker.h"
#include "features/search/podcast_search_controller.h"
#include "services/api/api_exception.h"
#include "services/catalog/search_history_service.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One held call: the test answers or fails it.
class Pending : public QObject {
    Q_OBJECT
public:
    // Always the trimmed text, since that is what the controller passes on; callsFor() matches it
    // exactly.
    QString term;
    QString storefront; // "" for a backend search
    QList<SearchShowItem> answer;
    bool fail = false;
    // Records that an answer or failure has been given, so that a coroutine which gets to its wait
    // later does not wait for a signal that has already fired.
    bool settled = false;
    void resolve(QList<SearchShowItem> hits)
    {
        // The outcome is stored before done() is emitted, because held() reads these fields as
        // soon as the signal resumes it.
        answer = std::move(hits);
        settled = true;
        Q_EMIT done();
    }
    void reject()
    {
        fail = true;
        settled = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};

// Turns a Pending into the task the controller awaits. The shared_ptr is taken by value, so the
// coroutine frame keeps the Pending alive while suspended, even if m_calls is cleared in the
// meantime.
QCoro::Task<QList<SearchShowItem>> held(std::shared_ptr<Pending> p)
{
    if (!p->settled)
        co_await qCoro(p.get(), &Pending::done);
    // reject() becomes an exception here, inside the task, so the controller meets it where it
    // awaits the answer and not where it made the call.
    if (p->fail)
        throw ApiException(u"boom"_s, 500);
    QList<SearchShowItem> out = p->answer;
    co_return out;
}

// A directory-style hit: it has a collection id but no showId, so opening it needs a resolution
// first. The title follows from the id, for example "Show 7" for 7, which lets tests check order
// and identity through titles().
SearchShowItem hit(qint64 id, const QString &storefront = u"us"_s, bool explicitShow = false)
{
    SearchShowItem s;
    s.title = u"Show "_s + QString::number(id);
    s.appleCollectionId = id;
    s.storefront = storefront;
    if (explicitShow)
        s.explicitness = u"explicit"_s;
    return s;
}
// A backend-style hit: it has a showId and no collection id, so it can be opened without resolving
// and the takedown check has no id to match.
SearchShowItem serverHit(const QString &showId)
{
    SearchShowItem s;
    s.showId = showId;
    s.title = showId;
    return s;
}
QStringList titles(const QList<SearchShowItem> &list)
{
    QStringList out;
    for (const auto &s : list)
        out.append(s.title);
    return out;
}

} // namespace

// Each test builds its controller with make() and steers it through the members below. The service
// lambdas read those members when called, so a test can change the source, language, takedowns or
// minor mode while a controller is live.
class TestPodcastSearchController : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_root;
    // Declared before m_history, which is built on a raw pointer to it. Members are destroyed in
    // reverse order, so the history goes first.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<SearchHistoryService> m_history;
    // Not reset in init(), so tests only ever move time by relative amounts.
    FakeClock m_clock;
    // Not owned: make() hands the ticker to the controller, so this pointer is valid only as long
    // as the controller from the latest make() lives.
    FakeTicker *m_ticker = nullptr;
    // In the order the requests were made. For a directory search the "us" call comes first and
    // the native language's storefront second.
    QList<std::shared_ptr<Pending>> m_calls;
    PodcastSearchSource m_source = PodcastSearchSource::Apple;
    // Decides the second storefront: zh-Hans adds "cn", ja adds "jp", and nullopt leaves "us"
    // alone, which gives one directory call per search.
    std::optional<QString> m_native = u"zh-Hans"_s;
    QSet<qint64> m_takenDown;
    bool m_minor = false;
    QList<std::pair<qint64, QString>> m_resolves;
    // Holds each resolution started while it is current. Once settled it lets later ones straight
    // through, so a test that wants to hold another must install a new gate first.
    std::shared_ptr<Pending> m_resolveGate;

    std::unique_ptr<PodcastSearchController> make()
    {
        PodcastSearchServices s;
        s.directorySearch = [this](QString term, QString storefront) {
            auto p = std::make_shared<Pending>();
            p->term = term;
            p->storefront = storefront;
            // Recorded before the task is returned, so tests can count and inspect the calls right
            // after submit() without running the event loop.
            m_calls.append(p);
            return held(p);
        };
        s.serverSearch = [this](QString query) {
            auto p = std::make_shared<Pending>();
            // The storefront stays empty, which is how tests tell a backend call from a directory
            // call.
            p->term = query;
            m_calls.append(p);
            return held(p);
        };
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame.
        // After the wait only the parameter and the local gate are used, so resuming needs nothing
        // from the lambda, which openHits() destroys along with the controller.
        s.resolveShow = [this](qint64 id, QString storefront) -> QCoro::Task<QString> {
            m_resolves.append({ id, storefront });
            // A local copy, so a resolution already waiting keeps its own gate when a test
            // replaces m_resolveGate.
            auto gate = m_resolveGate;
            if (!gate->settled)
                co_await qCoro(gate.get(), &Pending::done);
            if (gate->fail)
                throw ApiException(u"not found"_s, 404);
            co_return u"show-"_s + QString::number(id);
        };
        s.source = [this] { return m_source; };
        s.nativeLanguage = [this] { return m_native; };
        // A hit without a collection id is never reported as taken down.
        s.collectionTakenDown = [this](std::optional<qint64> id) { return id && m_takenDown.contains(*id); };
        s.history = m_history.get();
        s.minorMode = [this] { return m_minor; };
        auto ticker = std::make_unique<FakeTicker>(&m_clock);
        // The raw pointer has to be taken before the unique_ptr is moved into the controller.
        m_ticker = ticker.get();
        return std::make_unique<PodcastSearchController>(std::move(s), std::move(ticker));
    }
    QList<std::shared_ptr<Pending>> callsFor(const QString &term) const
    {
        QList<std::shared_ptr<Pending>> out;
        for (const auto &c : m_calls)
            if (c->term == term)
                out.append(c);
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<KeyValueStore>();
        // Qt Test runs init() before each data row too, and the rows of one test share a function
        // name and so a path. Clearing the store after opening keeps one row's history out of the
        // next.
        QVERIFY(m_store->open(m_root.path() + u"/"_s + QString::fromLatin1(QTest::currentTestFunction())));
        m_store->clear();
        m_history = std::make_unique<SearchHistoryService>(m_store.get(), [] { return std::nullopt; });
        m_calls.clear();
        m_source = PodcastSearchSource::Apple;
        m_native = u"zh-Hans"_s;
        m_takenDown.clear();
        m_minor = false;
        m_resolves.clear();
        m_resolveGate = std::make_shared<Pending>();
    }

    // Keystrokes (text, composing, ms after the previous one) and the terms searched by then.
    void debounce_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("composing");
        // Each gap is the time before its own key, while waitAfter counts from the last key.
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<int>("waitAfter");
        QTest::addColumn<QStringList>("searched");
        QTest::newRow("one letter resets, never searches")
            << QStringList { u"e"_s } << QList<bool> { false } << QList<int> { 0 } << 5000 << QStringList();
        QTest::newRow("two letters: 600 ms after the last key")
            << QStringList { u"e"_s, u"en"_s } << QList<bool> { false, false } << QList<int> { 0, 100 } << 600
            << QStringList { u"en"_s };
        // One millisecond below the 600 ms limit; together with the row above it pins the exact
        // boundary.
        QTest::newRow("599 ms is not enough")
            << QStringList { u"en"_s } << QList<bool> { false } << QList<int> { 0 } << 599 << QStringList();
        // The keys fall at 0, 500 and 1000 ms. "en" would have been due at 600 and "eng" at 1100,
        // but each next key comes first, so only "engl" runs, at 1600.
        QTest::newRow("each key restarts the wait")
            << QStringList { u"en"_s, u"eng"_s, u"engl"_s } << QList<bool> { false, false, false }
            << QList<int> { 0, 500, 500 } << 600 << QStringList { u"engl"_s };
        // Three characters as typed but one after trimming, which is below the minimum of two.
        QTest::newRow("trimmed length counts")
            << QStringList { u" e "_s } << QList<bool> { false } << QList<int> { 0 } << 5000 << QStringList();
        // The 700 ms gaps are longer than the debounce, so a wait started by a composing key would
        // have ended before the next one and shown up as a search.
        QTest::newRow("composing never searches")
            << QStringList { u"ni"_s, u"nih"_s, u"niha"_s } << QList<bool> { true, true, true }
            << QList<int> { 0, 700, 700 } << 5000 << QStringList();
        // The 2000 ms pause falls while still composing and counts for nothing; the 600 ms run
        // from the committed text, whose two characters meet the minimum.
        QTest::newRow("commit starts the wait")
            << QStringList { u"nihao"_s, u"你好"_s } << QList<bool> { true, false } << QList<int> { 0, 2000 }
            << 600 << QStringList { u"你好"_s };
        QTest::newRow("the untrimmed text goes in trimmed")
            << QStringList { u" en "_s } << QList<bool> { false } << QList<int> { 0 } << 600
            << QStringList { u"en"_s };
    }
    void debounce()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, composing);
        QFETCH(QList<int>, gaps);
        QFETCH(int, waitAfter);
        QFETCH(QStringList, searched);
        auto c = make();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            m_ticker->advance(gaps.at(i));
            c->onQueryChanged(texts.at(i), composing.at(i));
            // The query keeps the text exactly as typed, spaces included; only the search term is
            // trimmed.
            QCOMPARE(c->query(), texts.at(i));
        }
        m_ticker->advance(waitAfter);
        QStringList terms;
        // With zh-Hans each search asks both "us" and "cn", so counting only the "us" calls gives
        // one term per search.
        for (const auto &call : m_calls)
            if (call->storefront == u"us"_s)
                terms.append(call->term);
        QCOMPARE(terms, searched);
        // The answers are still held, so a search that has started must still be loading.
        QCOMPARE(c->loading(), !searched.isEmpty());
    }

    // Composing keeps the hits already on screen.
    void composingKeepsHits()
    {
        auto c = make();
        c->submit();
        c->onQueryChanged(u"en"_s);
        c->submit();
        // Both storefronts return collection id 1, and the merge leaves a single row.
        for (const auto &call : m_calls)
            call->resolve({ hit(1) });
        QTRY_COMPARE(c->results().size(), 1);
        c->onQueryChanged(u"eng"_s, true);
        QCOMPARE(c->results().size(), 1);
        QCOMPARE(c->body(), u"results"_s);
        // "eng" is long enough to search, so it is the composing flag alone that keeps the
        // debounce from starting.
        QVERIFY(!c->debouncePending());
    }

    // Submitting: nothing under two letters; "en " searches "en" at once and records it.
    void submit()
    {
        auto c = make();
        c->onQueryChanged(u"e"_s);
        c->submit();
        QVERIFY(m_calls.isEmpty());
        c->onQueryChanged(u"en "_s);
        QVERIFY(c->debouncePending());
        c->submit();
        QVERIFY(!c->debouncePending());
        QCOMPARE(m_calls.size(), 2); // us and cn at once
        QCOMPARE(m_calls.at(0)->term, u"en"_s);
        QCOMPARE(m_calls.at(1)->storefront, u"cn"_s);
        QVERIFY(m_history->entries().isEmpty()); // only once it succeeds
        m_calls.at(0)->resolve({ hit(1) });
        // An empty answer is still a success, so the search completes and the term is recorded.
        m_calls.at(1)->resolve({});
        QTRY_VERIFY(c->searched());
        QCOMPARE(m_history->entries(), QStringList { u"en"_s });
        m_ticker->advance(5000);
        QCOMPARE(m_calls.size(), 2); // the debounce was cancelled
    }

    // Answers out of order: only the newest search's answer lands; a clear drops everything.
    void newestWins_data()
    {
        QTest::addColumn<bool>("clearInstead");
        QTest::newRow("a longer query started") << false;
        QTest::newRow("the field was cleared") << true;
    }
    void newestWins()
    {
        QFETCH(bool, clearInstead);
        // With one storefront, each term has exactly one call to answer.
        m_native = std::nullopt; // "us" only
        auto c = make();
        c->onQueryChanged(u"en"_s);
        c->submit();
        if (clearInstead) {
            c->clearQuery();
        } else {
            c->onQueryChanged(u"eng"_s);
            c->submit();
        }
        QVERIFY(m_history->entries().isEmpty());
        callsFor(u"en"_s).first()->resolve({ hit(1) }); // the old one arrives
        // Gives the event loop a turn, so that a stale answer wrongly accepted would have landed
        // before the checks. A retrying check would pass at once here and prove nothing.
        QTest::qWait(0);
        QVERIFY(c->results().isEmpty());
        QVERIFY(!c->searched());
        QVERIFY(m_history->entries().isEmpty()); // nor is it recorded
        if (clearInstead) {
            QVERIFY(!c->loading());
            QCOMPARE(c->body(), u"recent"_s);
            return;
        }
        QVERIFY(c->loading()); // the newer one still runs
        callsFor(u"eng"_s).first()->resolve({ hit(2) });
        QTRY_COMPARE(titles(c->results()), QStringList { u"Show 2"_s });
        QVERIFY(!c->loading());
        // And an old failure after a newer success changes nothing either.
        c->onQueryChanged(u"engl"_s);
        c->submit();
        c->onQueryChanged(u"engli"_s);
        c->submit();
        // "engli" is still unanswered, so an error text could come only from the superseded
        // "engl".
        callsFor(u"engl"_s).first()->reject();
        QTest::qWait(0);
        QVERIFY(c->errorText().isEmpty());
    }

    // Directory failures per storefront; all failing goes to the backend; an empty answer does not.
    void fallback_data()
    {
        QTest::addColumn<bool>("usFails");
        QTest::addColumn<bool>("cnFails");
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("shown");
        // One storefront that answers, even with nothing, is enough: the failed one is ignored and
        // the backend is not asked.
        QTest::newRow("us fails, cn empty: no matching shows")
            << true << false << false << u"empty"_s << QStringList();
        QTest::newRow("cn fails: us answers")
            << false << true << false << u"results"_s << QStringList { u"Show 1"_s };
        QTest::newRow("both fail: the backend answers")
            << true << true << false << u"results"_s << QStringList { u"srv"_s };
        QTest::newRow("both fail and so does the backend")
            << true << true << true << u"error"_s << QStringList();
    }
    void fallback()
    {
        QFETCH(bool, usFails);
        QFETCH(bool, cnFails);
        QFETCH(bool, serverFails);
        QFETCH(QString, body);
        QFETCH(QStringList, shown);
        auto c = make();
        c->onQueryChanged(u"en"_s);
        c->submit();
        QCOMPARE(m_calls.size(), 2);
        // When they do not fail, "us" always has one hit and "cn" has none, so the rows differ
        // only in who fails.
        usFails ? m_calls.at(0)->reject() : m_calls.at(0)->resolve({ hit(1) });
        cnFails ? m_calls.at(1)->reject() : m_calls.at(1)->resolve({});
        if (usFails && cnFails) {
            // The backend is asked only after both failures have been handled, so its call has to
            // be waited for before it can be settled.
            QTRY_COMPARE(m_calls.size(), 3);
            QCOMPARE(m_calls.at(2)->storefront, QString()); // the backend, same trimmed term
            QCOMPARE(m_calls.at(2)->term, u"en"_s);
            serverFails ? m_calls.at(2)->reject() : m_calls.at(2)->resolve({ serverHit(u"srv"_s) });
        }
        QTRY_VERIFY(c->searched());
        QCOMPARE(m_calls.size(), usFails && cnFails ? 3 : 2);
        QCOMPARE(c->body(), body);
        QCOMPARE(titles(c->results()), shown);
        QCOMPARE(c->errorText().isEmpty(), body != u"error"_s);
        // serverFails is true only in the row where both storefronts fail as well, so it stands
        // for the whole search failing. The other rows record the term, even the one with no
        // matches.
        QCOMPARE(m_history->entries().isEmpty(), serverFails);
    }

    // The backend as the configured source: no directory request.
    void serverSource()
    {
        m_source = PodcastSearchSource::Server;
        auto c = make();
        c->onQueryChanged(u"  en "_s);
        c->submit();
        // The native language is still zh-Hans here, so a directory search would have made two
        // calls.
        QCOMPARE(m_calls.size(), 1);
        QCOMPARE(m_calls.at(0)->storefront, QString());
        QCOMPARE(m_calls.at(0)->term, u"en"_s);
    }

    // Merge by collection id across storefronts, the first storefront's hit in its place,
    // capped at 50, then the takedown filter.
    void mergeAndTakedowns()
    {
        m_native = u"ja"_s;
        // One id from the "us" list and one from the "jp" list, both within the first 50 merged
        // hits.
        m_takenDown = { 3, 120 };
        auto c = make();
        c->onQueryChanged(u"en"_s);
        c->submit();
        QCOMPARE(m_calls.size(), 2);
        QCOMPARE(m_calls.at(1)->storefront, u"jp"_s);
        QList<SearchShowItem> us { hit(1), hit(2), hit(3) };
        QList<SearchShowItem> jp { hit(2, u"jp"_s), hit(4, u"jp"_s) };
        // Ids 100 to 159. The merge takes 1, 2, 3 from "us", then 4 and 100 to 145 from "jp",
        // which makes 50; the second hit with id 2 is dropped.
        for (int i = 0; i < 60; ++i)
            jp.append(hit(100 + i, u"jp"_s));
        m_calls.at(1)->resolve(jp); // answers first: the order still follows the storefronts
        m_calls.at(0)->resolve(us);
        QTRY_VERIFY(c->searched());
        const auto r = c->results();
        // This also fixes the order of the steps: filtering first would leave 62 of the 64
        // distinct hits, and the cap would then give 50.
        QCOMPARE(r.size(), 48); // 50 merged, two taken down
        QCOMPARE(titles(r.mid(0, 3)), (QStringList { u"Show 1"_s, u"Show 2"_s, u"Show 4"_s }));
        // Show 2 came from both storefronts, and the "us" copy is the one kept although "jp"
        // answered first.
        QCOMPARE(r.at(1).storefront, std::optional<QString>(u"us"_s));
    }

    // A failed search keeps the old hits under the error; retry repeats without recording.
    void errorAndRetry()
    {
        m_native = std::nullopt;
        auto c = make();
        c->onQueryChanged(u"en"_s);
        c->submit();
        m_calls.last()->resolve({ hit(1) });
        QTRY_COMPARE(c->results().size(), 1);
        // Removes "en", recorded by the first search, so the final check can show that neither the
        // failure nor the retry adds an entry.
        m_history->clear();
        c->onQueryChanged(u"eng"_s);
        c->submit();
        QCOMPARE(c->body(), u"results"_s); // old hits stay while the new search runs
        m_calls.last()->reject(); // directory
        // Without this wait, last() would still be the directory call that was just rejected, and
        // not the backend call.
        QTRY_COMPARE(m_calls.size(), 3);
        m_calls.last()->reject(); // and the backend
        QTRY_COMPARE(c->body(), u"error"_s);
        QCOMPARE(c->results().size(), 1);
        c->retry();
        QVERIFY(c->errorText().isEmpty());
        QVERIFY(c->loading());
        // The retry makes its call at once, so last() is already the new request and not the
        // failed backend one.
        m_calls.last()->resolve({ hit(2) });
        QTRY_VERIFY(!c->loading());
        QCOMPARE(titles(c->results()), QStringList { u"Show 2"_s });
        QVERIFY(m_history->entries().isEmpty());
    }

    // The page's states, minor mode hiding explicit hits without a new search.
    void bodyStates()
    {
        m_native = std::nullopt;
        auto c = make();
        QCOMPARE(c->body(), u"recent"_s);
        c->onQueryChanged(u"e"_s);
        QCOMPARE(c->body(), u"nothing"_s);
        c->onQueryChanged(u"en"_s);
        QCOMPARE(c->body(), u"nothing"_s); // waiting for the debounce
        m_ticker->advance(600);
        QCOMPARE(c->body(), u"loading"_s);
        m_calls.last()->resolve({ hit(1, u"us"_s, true) });
        QTRY_COMPARE(c->body(), u"results"_s);
        // Created once the results are showing, so it counts just the two changes below: to
        // "empty" and back to "results".
        QSignalSpy bodies(c.get(), &PodcastSearchController::bodyChanged);
        m_minor = true;
        // The controller reads minor mode through a callback and gets no signal when m_minor
        // changes, so it has to be told to filter again.
        c->refreshVisible();
        QCOMPARE(c->body(), u"empty"_s);
        QVERIFY(c->visibleResultRows().isEmpty());
        m_minor = false;
        c->refreshVisible();
        QCOMPARE(c->body(), u"results"_s);
        QCOMPARE(bodies.size(), 2);
        // Hiding the hit and showing it again both work from the results already held.
        QCOMPARE(m_calls.size(), 1);
    }

    // A history chip searches at once, no length check, and moves up only on success.
    void recentChip()
    {
        m_native = std::nullopt;
        // The newest entry comes first, so "a" starts behind "history". It is a single letter,
        // which submit() would refuse.
        m_history->record(u"a"_s);
        m_history->record(u"history"_s);
        auto c = make();
        QSignalSpy history(c.get(), &PodcastSearchController::historyChanged);
        c->searchRecent(u"a"_s);
        QCOMPARE(c->query(), u"a"_s);
        QCOMPARE(m_calls.size(), 1);
        // The search has started but is not answered, so the order has not changed yet.
        QCOMPARE(c->recentQueries().first(), u"history"_s);
        // No hits is still a success, and that is enough to move the chip to the front.
        m_calls.last()->resolve({});
        QTRY_COMPARE(c->recentQueries().first(), u"a"_s);
        QCOMPARE(history.size(), 1);
        c->clearHistory();
        QVERIFY(c->recentQueries().isEmpty());
    }

    // Opening hits: a backend hit at once; a directory hit resolved once at a time; the query
    // in the field then is recorded; failures reach the page; a closed page opens nothing.
    void openHits()
    {
        m_source = PodcastSearchSource::Server; // mixed hits, as the backend may send
        auto c = make();
        QSignalSpy opened(c.get(), &PodcastSearchController::openShow);
        QSignalSpy failed(c.get(), &PodcastSearchController::openFailed);
        c->onQueryChanged(u"en"_s);
        c->submit();
        // The rows opened below by index: 0 is show 7, 1 is show 8, and 2 is the backend hit.
        m_calls.last()->resolve({ hit(7), hit(8), serverHit(u"srv"_s) });
        QTRY_COMPARE(c->results().size(), 3);
        m_history->clear();
        c->onQueryChanged(u"eng"_s, true); // typed on, not searched yet

        c->openResult(2);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), u"srv"_s);
        // The hits belong to "en", but the entry is the text in the field at the moment of
        // opening, even though it is still being composed.
        QCOMPARE(m_history->entries(), QStringList { u"eng"_s });
        QVERIFY(m_resolves.isEmpty());

        c->openResult(0);
        QCOMPARE(c->resolvingCollectionId(), std::optional<qint64>(7));
        c->openResult(1); // a second tap while resolving does nothing
        // The same guard applies to a direct call: while show 7 is resolving, the task for show 8
        // finishes at once with an empty value and no error.
        const auto second = TestSupport::awaitTask(c->resolveShowId(hit(8)));
        QVERIFY(second.done && !second.value->has_value());
        QCOMPARE(m_resolves.size(), 1);
        QCOMPARE(m_resolves.at(0), (std::pair<qint64, QString>(7, u"us"_s)));
        // Only the signal matters here; the list is ignored, and the show id is built from the
        // collection id, so 7 becomes "show-7".
        m_resolveGate->resolve({});
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1).at(0).toString(), u"show-7"_s);
        QVERIFY(!c->resolvingCollectionId());

        m_resolveGate = std::make_shared<Pending>();
        c->openResult(0); // nothing cached: resolved again
        QCOMPARE(m_resolves.size(), 2);
        m_resolveGate->reject();
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(opened.size(), 2);
        QVERIFY(!c->resolvingCollectionId());

        // It has neither a showId nor a collection id, so it fails before reaching the resolver.
        // m_resolves goes from 2 to 3 only with the next openResult().
        SearchShowItem broken;
        broken.title = u"x"_s;
        const auto bad = TestSupport::awaitTask(c->resolveShowId(broken));
        QCOMPARE(bad.errorAs<ApiException>()->message(), u"Apple search item without collection id"_s);

        // The page goes away while a resolution runs.
        m_resolveGate = std::make_shared<Pending>();
        c->openResult(1);
        QCOMPARE(m_resolves.size(), 3);
        // Destroys the controller while the resolution is suspended. The gate outlives it through
        // m_resolveGate and the coroutine's own copy, so it can still be settled.
        c.reset();
        m_resolveGate->resolve({});
        QTest::qWait(0);
        // The spy stays usable after its sender is gone, and the count shows that the late
        // resolution emitted nothing.
        QCOMPARE(opened.size(), 2);
    }

    void closeCancelsDebounce()
    {
        auto c = make();
        c->onQueryChanged(u"en"_s);
        QVERIFY(c->debouncePending());
        c->onClose();
        // Well past the 600 ms debounce, so a wait that survived onClose() would have searched by
        // now.
        m_ticker->advance(1000);
        QVERIFY(m_calls.isEmpty());
    }
};

// These tests need an event loop for the coroutines and waits but no window, so a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(TestPodcastSearchController)
#include "tst_podcast_search_controller.moc"
