/*
 * Checks how a takedown list is read from the store, refreshed through an injected fetch and
 * applied to shows, collections and episodes. FakeList plays the backend: it records the version
 * it is asked with, then waits, throws or returns a scripted answer. A refresh passes the version
 * of the list it holds; a new answer replaces the list, is written under storeKey and is announced
 * by listChanged, while an unchanged or failed one leaves all of these alone. Tests share one
 * store directory, which is cleared before each, and a log sink that collects messages for
 * comparison.
 */
#include "services/catalog/takedown_service.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroSignal>

using TestSupport::awaitTask;
using TestSupport::startTask;
using namespace Qt::StringLiterals;

namespace {

// Holds fetches until released.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // A signal is not remembered: it resumes only the fetches already waiting when it is emitted,
    // so a test must start its tasks first.
    void opened();
};

// The backend's takedown answer, scripted; records the versions it was asked with.
struct FakeList {
    std::optional<TakedownList> answer; // none: unchanged
    bool fail = false;
    bool gated = false;
    Gate gate;
    QStringList versions;

    // The returned function captures this object, so the FakeList has to outlive the services
    // built with it.
    TakedownService::Fetch fetch()
    {
        return [this](QString version) { return run(version); };
    }
    // The version is taken by value, so the coroutine frame owns it and it stays valid across the
    // wait.
    QCoro::Task<std::optional<TakedownList>> run(QString version)
    {
        // Recorded before the wait, so a test can count fetches that have started but not
        // finished.
        versions.append(version);
        if (gated)
            co_await qCoro(&gate, &Gate::opened);
        // Checked after the gate, like the answer below, so both can still be changed while a
        // fetch is held.
        if (fail)
            throw std::runtime_error("network down");
        // Returning a copy leaves the script in place, so a later fetch gets the same answer.
        std::optional<TakedownList> copy = answer;
        co_return copy;
    }
};

TakedownList listOf(const QString &version, const QStringList &shows,
    const QList<QPair<QString, QString>> &episodes, const QList<qint64> &collections = {})
{
    TakedownList l;
    l.version = version;
    for (const QString &s : shows)
        l.showIds.insert(s);
    // The keys come from the list type's own function, so the tests do not depend on how a key is
    // put together.
    for (const auto &[show, guid] : episodes)
        l.episodeKeys.insert(TakedownList::episodeKey(show, guid));
    for (qint64 c : collections)
        l.appleCollectionIds.insert(c);
    return l;
}

// The guid doubles as title and file name, since the tests tell episodes apart by guid alone.
RssEpisode episode(const QString &guid)
{
    RssEpisode e;
    e.guid = guid;
    e.title = guid;
    e.audioUrl = u"https://a.example/"_s + guid + u".mp3"_s;
    return e;
}

QStringList guids(const QList<RssEpisode> &list)
{
    QStringList out;
    for (const RssEpisode &e : list)
        out.append(e.guid);
    return out;
}

} // namespace

class TestTakedownService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_dir.path()));
        m_store->clear();
        m_fake = std::make_unique<FakeList>();
        m_logs.clear();
        // The sink captures this object, so cleanup() has to take it out again before the object
        // is gone.
        Log::setSink([this](Log::Level, const QString &m) { m_logs.append(m); });
    }
    void cleanup() { Log::setSink({}); }

    // What the stored value reads back as.
    void storedValue_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("hidesShow");
        QTest::addColumn<bool>("hidesEpisode");
        const QJsonObject good { { u"version"_s, u"v7"_s }, { u"show_ids"_s, QJsonArray { u"s1"_s } },
            { u"apple_collection_ids"_s, QJsonArray { 42 } },
            { u"episodes"_s,
                QJsonArray { QJsonObject { { u"show_id"_s, u"s2"_s }, { u"rss_guid"_s, u"g"_s } } } } };
        QTest::newRow("nothing") << QJsonValue() << u""_s << false << false;
        QTest::newRow("stored list") << QJsonValue(good) << u"v7"_s << true << true;
        QTest::newRow("not an object") << QJsonValue(u"v7"_s) << u""_s << false << false;
        // One field of the wrong kind discards the whole value, readable version included. The
        // next refresh then asks with an empty version and can get the full list.
        QTest::newRow("malformed") << QJsonValue(
            QJsonObject { { u"version"_s, u"v7"_s }, { u"show_ids"_s, u"s1"_s } })
                                   << u""_s << false << false;
    }
    void storedValue()
    {
        QFETCH(QJsonValue, stored);
        // The "nothing" row is a null value and leaves the key absent instead of storing null.
        if (!stored.isUndefined() && !stored.isNull())
            m_store->setValue(TakedownService::storeKey, stored);
        TakedownService s(m_fake->fetch(), m_store.get(), {});
        QFETCH(QString, version);
        QFETCH(bool, hidesShow);
        QFETCH(bool, hidesEpisode);
        QCOMPARE(s.list().version, version);
        QCOMPARE(s.isShowTakenDown(u"s1"_s), hidesShow);
        QCOMPARE(s.isEpisodeTakenDown(u"s2"_s, u"g"_s), hidesEpisode);
        // A value that cannot be used is passed over without a log message.
        QVERIFY(m_logs.isEmpty());
    }

    void firstRefreshStoresTheAnswer()
    {
        TakedownService s(m_fake->fetch(), m_store.get(), {});
        m_fake->answer = listOf(u"v1"_s, { u"s1"_s }, { { u"s2"_s, u"g1"_s } }, { 99 });
        QSignalSpy changed(&s, &TakedownService::listChanged);
        QVERIFY(awaitTask(s.refresh()).done);
        // With nothing stored the service asks with an empty version.
        QCOMPARE(m_fake->versions, QStringList { QString() });
        QCOMPARE(changed.size(), 1);
        QVERIFY(s.isShowTakenDown(u"s1"_s));
        QVERIFY(s.isAppleCollectionTakenDown(99));
        // A show without a collection id never matches, whatever the list holds.
        QVERIFY(!s.isAppleCollectionTakenDown(std::nullopt));
        QVERIFY(!s.isAppleCollectionTakenDown(98));
        QCOMPARE(m_store->value(TakedownService::storeKey).toObject(), m_fake->answer->toJson());
        // The message counts shows and episodes. The one collection in the answer is not
        // mentioned.
        QCOMPARE(m_logs, QStringList { u"Takedowns updated shows=1 episodes=1"_s });

        // A new service reads it back and asks with its version.
        TakedownService again(m_fake->fetch(), m_store.get(), {});
        QCOMPARE(again.list(), *m_fake->answer);
        m_fake->answer.reset();
        QVERIFY(awaitTask(again.refresh()).done);
        QCOMPARE(m_fake->versions.last(), u"v1"_s);
    }

    // Unchanged answers and failures leave list, store and version as they were.
    void staleOrFailedAnswerKeepsTheList_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("unchanged") << false;
        QTest::newRow("failed") << true;
    }
    void staleOrFailedAnswerKeepsTheList()
    {
        m_store->setValue(TakedownService::storeKey, listOf(u"v3"_s, { u"s1"_s }, {}).toJson());
        TakedownService s(m_fake->fetch(), m_store.get(), {});
        // Cleared after construction, so the count below covers only the two refreshes.
        m_logs.clear();
        QFETCH(bool, fail);
        m_fake->fail = fail;
        QSignalSpy changed(&s, &TakedownService::listChanged);
        // Created after the list is stored, so any write seen here would come from a refresh.
        QSignalSpy written(m_store.get(), &KeyValueStore::changed);
        QVERIFY(awaitTask(s.refresh()).done);
        // The second call shows that a failure does not block later refreshes and that the version
        // asked with is still v3.
        QVERIFY(awaitTask(s.refresh()).done);
        QCOMPARE(m_fake->versions, (QStringList { u"v3"_s, u"v3"_s }));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(written.size(), 0);
        QVERIFY(s.isShowTakenDown(u"s1"_s));
        QCOMPARE(m_logs.size(), fail ? 2 : 0);
        if (fail)
            QVERIFY(m_logs.first().startsWith(u"Load takedowns failed"_s));
    }

    void refreshIsSingleFlight()
    {
        TakedownService s(m_fake->fetch(), m_store.get(), {});
        m_fake->gated = true;
        m_fake->answer = listOf(u"v1"_s, { u"s1"_s }, {});
        // Runs until it waits at the gate. The second call then joins the fetch in progress, so
        // only one version has been recorded.
        auto first = startTask(s.refresh());
        auto second = startTask(s.refresh());
        QCOMPARE(m_fake->versions.size(), 1);
        QVERIFY(s.refreshing());
        QVERIFY(!first->done && !second->done);
        Q_EMIT m_fake->gate.opened();
        // Both callers must finish from the one emission, so the event loop runs until they do.
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(!first->error && !second->error);
        QVERIFY(s.isShowTakenDown(u"s1"_s));
        // After completion a call asks again, with the new version.
        m_fake->gated = false;
        QVERIFY(awaitTask(s.refresh()).done);
        QCOMPARE(m_fake->versions, (QStringList { QString(), u"v1"_s }));
    }

    // Episodes are keyed by (show id, guid): guid "1" under another show stays visible.
    void visibleEpisodes_data()
    {
        QTest::addColumn<bool>("devMode");
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("showId");
        QTest::addColumn<QStringList>("visible");
        // The show itself is on the list too, yet only episode "1" is filtered: filtering by
        // episode does not look at the show's own takedown.
        QTest::newRow("listener") << false << false << u"s1"_s << QStringList { u"2"_s, u"3"_s };
        QTest::newRow("other show, same guid")
            << false << false << u"s2"_s << QStringList { u"1"_s, u"2"_s, u"3"_s };
        QTest::newRow("dev mode without token") << true << false << u"s1"_s << QStringList { u"2"_s, u"3"_s };
        QTest::newRow("manager") << true << true << u"s1"_s << QStringList { u"1"_s, u"2"_s, u"3"_s };
    }
    void visibleEpisodes()
    {
        QFETCH(bool, devMode);
        QFETCH(bool, token);
        QFETCH(QString, showId);
        m_store->setValue(
            TakedownService::storeKey, listOf(u"v"_s, { showId }, { { u"s1"_s, u"1"_s } }).toJson());
        // The service asks this function whether the user manages content. That both dev mode and
        // a token are needed is decided here, in the test.
        TakedownService s(m_fake->fetch(), m_store.get(), [&] { return devMode && token; });
        const QList<RssEpisode> feed { episode(u"1"_s), episode(u"2"_s), episode(u"3"_s) };
        QFETCH(QStringList, visible);
        QCOMPARE(guids(visibleRssEpisodes(&s, showId, feed)), visible);
        QCOMPARE(s.managing(), devMode && token);
        // Without a service nothing is filtered.
        QCOMPARE(guids(visibleRssEpisodes(nullptr, u"s1"_s, feed)), guids(feed));
    }
    void emptyEpisodeSetKeepsTheList()
    {
        TakedownService s(m_fake->fetch(), m_store.get(), {});
        const QList<RssEpisode> feed { episode(u"1"_s) };
        // Equal data pointers mean the list came back sharing its buffer, with no copy made when
        // there is nothing to filter.
        QVERIFY(s.visibleEpisodes(u"s1"_s, feed).constData() == feed.constData());
    }

private:
    // Declared first and so destroyed last: the directory is removed only after the store that
    // uses it is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<FakeList> m_fake;
    QStringList m_logs;
};

QTEST_GUILESS_MAIN(TestTakedownService)
#include "tst_takedown_service.moc"
