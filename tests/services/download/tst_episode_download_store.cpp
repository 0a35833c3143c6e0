#include "services/download/episode_download_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_record.h"
#include "services/queue/sql_support.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QTest>

namespace {

// Builds the smallest record the store accepts: both ids set, optional fields untouched, and
// created and updated times equal. Every record belongs to show-1, so within a test the guid alone
// decides whether two records are the same episode.
EpisodeDownloadRecord download(const QString &guid, qint64 createdMs)
{
    EpisodeDownloadRecord r;
    r.showId = QStringLiteral("show-1");
    r.rssGuid = guid;
    r.title = QStringLiteral("Episode ") + guid;
    r.audioUrl = QStringLiteral("https://cdn.example/") + guid + QStringLiteral(".mp3");
    r.audioPath = QStringLiteral("0123abcd/audio.mp3");
    r.createdAt = PlaybackTime::fromMs(createdMs);
    r.updatedAt = PlaybackTime::fromMs(createdMs);
    return r;
}

} // namespace

class TestEpisodeDownloadStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void roundTripNewestFirst();
    void upsertKeepsFirstCreatedAt();
    void emptyIdsWriteNothing();
    void storedFlagsReadAsBooleans();
    void misshapenRowFailsTheCall_data();
    void misshapenRowFailsTheCall();
    void removeAndWipe();
    void copyWithKeepsWhatIsNotGiven();
    void unavailableStore();
    void metaEncoding_data();
    void metaEncoding();
    void metaParse_data();
    void metaParse();

private:
    // Declared before m_store so that member destruction, which runs in reverse order, also takes
    // the store down before the database whose connection it was given.
    std::unique_ptr<PlaybackDatabase> m_db;
    std::unique_ptr<SqliteEpisodeDownloadStore> m_store;
    // Runs SQL on the store's own connection; an in-memory database is not visible from a second,
    // separately opened one. QVERIFY2 returns from this helper only, so after a failure the test
    // is marked failed but the caller goes on.
    void exec(const QString &sql)
    {
        QSqlQuery q(m_db->connection());
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }
};

void TestEpisodeDownloadStore::init()
{
    // SQLite discards a ":memory:" database with its connection, so every run starts with an empty
    // table and leaves no file behind.
    m_db = std::make_unique<PlaybackDatabase>(QStringLiteral(":memory:"));
    QVERIFY(m_db->open());
    m_store = std::make_unique<SqliteEpisodeDownloadStore>(m_db->connection());
}

void TestEpisodeDownloadStore::cleanup()
{
    // The store goes first because it was built on the connection that m_db provides.
    m_store.reset();
    m_db.reset();
}

void TestEpisodeDownloadStore::roundTripNewestFirst()
{
    // The newest record is written second, between "a" and "c". The expected order b, a, c
    // therefore matches neither the order of writing nor the order of the guids, and only sorting
    // by time, newest first, can produce it.
    EpisodeDownloadRecord full = download(QStringLiteral("b"), 1'700'000'002'000);
    full.showTitle = QStringLiteral("Show");
    full.coverUrl = QStringLiteral("https://cdn.example/c.jpg");
    full.durationMs = 1'234'567;
    full.isExplicit = true;
    full.done = true;
    // Larger than a 32-bit integer can hold (4'294'967'295 at most), so a narrowing anywhere on
    // the way to the table and back would break the comparison with full.
    full.audioBytes = 9'876'543'210;
    full.coverPath = QStringLiteral("0123abcd/cover.img");
    SubtitleCacheMeta meta;
    meta.translations = { QStringLiteral("zh") };
    meta.translationSources = { { QStringLiteral("zh"), 3 } };
    full.subtitleMeta = meta;
    m_store->upsert(download(QStringLiteral("a"), 1'700'000'001'000));
    m_store->upsert(full);
    m_store->upsert(download(QStringLiteral("c"), 1'700'000'000'000));
    const auto rows = m_store->all();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], full);
    QCOMPARE(rows[1].rssGuid, QStringLiteral("a"));
    QCOMPARE(rows[2].rssGuid, QStringLiteral("c"));
    // Fields the plain record never set must come back unset, which keeps "unknown" distinct from
    // an empty text.
    QVERIFY(!rows[1].showTitle && !rows[1].durationMs && !rows[1].subtitleMeta && !rows[1].coverPath);
    QVERIFY(m_store->isPersistent());
}

void TestEpisodeDownloadStore::upsertKeepsFirstCreatedAt()
{
    m_store->upsert(download(QStringLiteral("a"), 1'700'000'000'000));
    // Same show and guid, but both times are 500'000 ms later. The row must take the new title,
    // state, size and updatedAt, while the createdAt carried by this second record is ignored in
    // favour of the stored one.
    EpisodeDownloadRecord second = download(QStringLiteral("a"), 1'700'000'500'000);
    second.title = QStringLiteral("Renamed");
    second.done = true;
    second.audioBytes = 42;
    m_store->upsert(second);
    const auto rows = m_store->all();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(PlaybackTime::toMs(rows[0].createdAt), 1'700'000'000'000);
    QCOMPARE(PlaybackTime::toMs(rows[0].updatedAt), 1'700'000'500'000);
    QCOMPARE(rows[0].title, QStringLiteral("Renamed"));
    QVERIFY(rows[0].done);
    QCOMPARE(rows[0].audioBytes, 42);
}

void TestEpisodeDownloadStore::emptyIdsWriteNothing()
{
    // One empty id is enough for upsert to drop the record without an error: first the show id is
    // cleared, then the guid is a null string, which counts as empty too.
    EpisodeDownloadRecord noShow = download(QStringLiteral("a"), 1);
    noShow.showId.clear();
    m_store->upsert(noShow);
    m_store->upsert(download(QString(), 1));
    QVERIFY(m_store->all().isEmpty());
}

void TestEpisodeDownloadStore::storedFlagsReadAsBooleans()
{
    // Raw SQL gives a state of 2 and metadata that is not JSON, and leaves out the audio size
    // altogether.
    exec(
        QStringLiteral("INSERT INTO episode_downloads (show_id, rss_guid, title, audio_url, explicit, state, "
                       "audio_path, created_at, updated_at, subtitle_meta) VALUES ('s', 'g', 't', 'a', 0, 2, "
                       "'p/audio.mp3', 1, 2, 'not json')"));
    const auto rows = m_store->all();
    QCOMPARE(rows.size(), 1);
    // A state of 2 still reads as done, and the missing size reads as 0. Unreadable metadata only
    // leaves its own field unset; it does not fail the read as the misshapen rows in the next test
    // do.
    QVERIFY(rows[0].done);
    QVERIFY(!rows[0].isExplicit);
    QCOMPARE(rows[0].audioBytes, 0);
    QVERIFY(!rows[0].subtitleMeta);
}

void TestEpisodeDownloadStore::misshapenRowFailsTheCall_data()
{
    // Each value list follows the column order of the INSERT in the test: show_id, rss_guid,
    // title, audio_url, audio_path, created_at, updated_at. One entry per row has the wrong
    // storage type or range.
    QTest::addColumn<QString>("values");
    QTest::newRow("blob title") << "'s', 'g', X'00', 'a', 'p', 1, 2";
    QTest::newRow("text time") << "'s', 'g', 't', 'a', 'p', 'soon', 2";
    // SQLite keeps 1e300 as a real number. It is far beyond the 64-bit integer range of about
    // 9.2e18, so it cannot become a millisecond time.
    QTest::newRow("real time") << "'s', 'g', 't', 'a', 'p', 1e300, 2";
    QTest::newRow("blob path") << "'s', 'g', 't', 'a', X'01', 1, 2";
}

void TestEpisodeDownloadStore::misshapenRowFailsTheCall()
{
    QFETCH(QString, values);
    // The values are spliced into the statement instead of being bound, so that literals such as
    // X'00' reach SQLite as blobs.
    exec(QStringLiteral(
             "INSERT INTO episode_downloads (show_id, rss_guid, title, audio_url, audio_path, created_at, "
             "updated_at) VALUES (")
        + values + QLatin1Char(')'));
    // One bad row makes the whole call throw; it is not skipped to return the remaining rows.
    QVERIFY_THROWS_EXCEPTION(PlaybackSqlError, m_store->all());
    // The store stays usable.
    m_store->wipe();
    QVERIFY(m_store->all().isEmpty());
}

void TestEpisodeDownloadStore::removeAndWipe()
{
    m_store->upsert(download(QStringLiteral("a"), 1));
    m_store->upsert(download(QStringLiteral("b"), 2));
    m_store->remove(QStringLiteral("show-1"), QStringLiteral("a"));
    // Removing an episode that is not stored changes nothing and raises no error, so "b" is still
    // there to be counted.
    m_store->remove(QStringLiteral("show-1"), QStringLiteral("missing"));
    QCOMPARE(m_store->all().size(), 1);
    m_store->wipe();
    QVERIFY(m_store->all().isEmpty());
}

void TestEpisodeDownloadStore::copyWithKeepsWhatIsNotGiven()
{
    EpisodeDownloadRecord r = download(QStringLiteral("a"), 1000);
    r.coverPath = QStringLiteral("x/cover.img");
    const QDateTime later = PlaybackTime::fromMs(5000);
    // The arguments replace updatedAt, done and audioBytes; the other fields, createdAt and
    // coverPath among them, are carried over.
    const auto c = r.copyWith(later, true, 77);
    QCOMPARE(c.updatedAt, later);
    QCOMPARE(c.createdAt, r.createdAt);
    QVERIFY(c.done);
    QCOMPARE(c.audioBytes, 77);
    QCOMPARE(c.coverPath, r.coverPath);
    QVERIFY(c.sameEpisode(QStringLiteral("show-1"), QStringLiteral("a")));
    // Guids compare case-sensitively, so "A" is a different episode from "a".
    QVERIFY(!c.sameEpisode(QStringLiteral("show-1"), QStringLiteral("A")));
}

void TestEpisodeDownloadStore::unavailableStore()
{
    // Accepts each write and forgets it, so callers need no special case; isPersistent is how they
    // can tell that nothing is kept.
    UnavailableEpisodeDownloadStore s;
    s.upsert(download(QStringLiteral("a"), 1));
    s.remove(QStringLiteral("show-1"), QStringLiteral("a"));
    s.wipe();
    QVERIFY(s.all().isEmpty());
    QVERIFY(!s.isPersistent());
}

void TestEpisodeDownloadStore::metaEncoding_data()
{
    QTest::addColumn<QString>("episodeId"); // "-" for absent
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<int>("zhSource"); // 0: no sources
    QTest::addColumn<bool>("fingerprint");
    QTest::addColumn<QString>("json");

    // Fields at their default are left out of the text, so an absent id, a duration of 0, empty
    // collections and a false flag encode to an empty object.
    QTest::newRow("nothing") << "-" << qint64(0) << QStringList() << 0 << false << "{}";
    // The text is compared character by character, so key order is part of the format. QJsonObject
    // sorts its keys and would put fingerprint first, which is not the order expected here.
    QTest::newRow("key order")
        << "-" << qint64(0) << QStringList { "zh" } << 3 << true
        << R"({"translations":["zh"],"translation_sources":{"zh":3},"fingerprint":true})";
    QTest::newRow("everything") << "ep-9" << qint64(1500) << QStringList { "zh", "ja" } << 1 << false
                                << R"({"episode_id":"ep-9","transcript_audio_duration_ms":1500,)"
                                   R"("translations":["zh","ja"],"translation_sources":{"zh":1}})";
}

void TestEpisodeDownloadStore::metaEncoding()
{
    QFETCH(QString, episodeId);
    QFETCH(qint64, duration);
    QFETCH(QStringList, translations);
    QFETCH(int, zhSource);
    QFETCH(bool, fingerprint);
    QFETCH(QString, json);
    SubtitleCacheMeta m;
    if (episodeId != QLatin1String("-"))
        m.episodeId = episodeId;
    m.transcriptAudioDurationMs = duration;
    m.translations = translations;
    if (zhSource)
        m.translationSources.insert(QStringLiteral("zh"), zhSource);
    m.fingerprint = fingerprint;
    QCOMPARE(m.encode(), json);
    // Parsing the encoded text must give an equal value, so each key that encode leaves out has to
    // read back as the default it stood for.
    const auto back = SubtitleCacheMeta::tryParse(json);
    QVERIFY(back);
    QCOMPARE(*back, m);
}

void TestEpisodeDownloadStore::metaParse_data()
{
    QTest::addColumn<QString>("text"); // "<none>" for no text
    QTest::addColumn<bool>("parses");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("sources"); // "lang=n" joined by ","
    QTest::addColumn<bool>("fingerprint");

    // Anything but a JSON object gives no value at all. An object always parses, and a bad field
    // inside it falls back to its own default.
    QTest::newRow("no text") << "<none>" << false << qint64(0) << "" << false;
    QTest::newRow("empty") << "" << false << qint64(0) << "" << false;
    QTest::newRow("array") << "[1,2]" << false << qint64(0) << "" << false;
    QTest::newRow("number") << "42" << false << qint64(0) << "" << false;
    QTest::newRow("broken") << "{\"a\":" << false << qint64(0) << "" << false;
    // The fraction is cut off, not rounded: 1500.9 becomes 1500.
    QTest::newRow("fractional duration")
        << R"({"transcript_audio_duration_ms":1500.9})" << true << qint64(1500) << "" << false;
    // Text is not converted to a number, so "1500" in quotes counts as no duration.
    QTest::newRow("digits as text") << R"({"transcript_audio_duration_ms":"1500"})" << true << qint64(0) << ""
                                    << false;
    QTest::newRow("negative duration is unknown")
        << R"({"transcript_audio_duration_ms":-500})" << true << qint64(0) << "" << false;
    QTest::newRow("duration out of range")
        << R"({"transcript_audio_duration_ms":1e300})" << true << qint64(0) << "" << false;
    // Each source is judged by itself: "2" is text and 1e30 does not fit an integer, so both are
    // dropped and zh=3 survives.
    QTest::newRow("one bad source") << R"({"translation_sources":{"ja":"2","zh":3,"ko":1e30}})" << true
                                    << qint64(0) << "zh=3" << false;
    QTest::newRow("fingerprint as text") << R"({"fingerprint":"true"})" << true << qint64(0) << "" << false;
    QTest::newRow("fingerprint true") << R"({"fingerprint":true})" << true << qint64(0) << "" << true;
}

void TestEpisodeDownloadStore::metaParse()
{
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(qint64, duration);
    QFETCH(QString, sources);
    QFETCH(bool, fingerprint);
    const auto m = SubtitleCacheMeta::tryParse(
        text == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(text));
    QCOMPARE(m.has_value(), parses);
    if (!m)
        return;
    QCOMPARE(m->transcriptAudioDurationMs, duration);
    QStringList got;
    for (auto it = m->translationSources.cbegin(); it != m->translationSources.cend(); ++it)
        got << it.key() + QLatin1Char('=') + QString::number(it.value());
    QCOMPARE(got.join(QLatin1Char(',')), sources);
    QCOMPARE(m->fingerprint, fingerprint);
}

QTEST_GUILESS_MAIN(TestEpisodeDownloadStore)
#include "tst_episode_download_store.moc"
