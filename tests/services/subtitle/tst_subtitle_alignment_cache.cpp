/*
 * Checks that subtitle alignments survive being stored as JSON, that malformed entries are
 * refused, and that the cache keeps at most 200 of them. All entries sit in one JSON object under
 * a single key of the key-value store, so the tests can also inspect or damage that object behind
 * the cache's back. Each test starts with a store of its own in a fresh temporary folder. The
 * sample entries differ mainly in their save time, which decides what is pruned first.
 */
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_alignment_cache.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Equal arguments give equal entries, so a test can build the expected value anew instead of
// keeping the one it wrote. Leaving out the bytes is different from passing nullopt, which makes
// an entry with no known size.
CachedSubtitleAlignment entry(qint64 savedAtMs, std::optional<qint64> audioBytes = 123'456)
{
    CachedSubtitleAlignment e;
    e.fingerprintUrl = u"https://cdn.example/fp/1.bin"_s;
    e.transcriptMs = 3'600'000;
    // 90 000 more than the transcript, the sum of the first two ad ranges below (30 000 + 60 000).
    // The open-ended third range starts at this very time.
    e.playerMs = 3'690'000;
    e.audioBytes = audioBytes;
    // Here the offset comes first and the player start second, the reverse of the JSON form.
    e.alignment.pieces = { { -30'016, 29'952 }, { -89'984, 179'712 } };
    e.alignment.coverage = 0.75;
    e.alignment.adRanges = { { 0, 30'000, std::nullopt, -30'016 }, { 130'000, 190'000, -30'016, -89'984 },
        { 3'690'000, FingerprintAdRange::openEndMs, -89'984, std::nullopt } };
    e.savedAt = QDateTime::fromMSecsSinceEpoch(savedAtMs);
    return e;
}

const QString key = QString::fromLatin1(KeyValueSubtitleAlignmentCache::storeKey);

} // namespace

class TestSubtitleAlignmentCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no row sees what another
    // one stored.
    void init();
    void roundTripThroughTheFile();
    void jsonForm();
    void badShapes_data();
    void badShapes();
    void prunesTheOldest();
    void replacingDoesNotPrune();
    void showAndGuidStayApart();
    void storedValueNotAnObject();

private:
    // Declared before the store so that it is destroyed after it: the store still has its folder
    // when it goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeyValueStore> m_store;
};

void TestSubtitleAlignmentCache::init()
{
    m_store.reset(); // saves into the previous folder before that goes
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<KeyValueStore>();
    QVERIFY(m_store->open(m_dir->path()));
}

void TestSubtitleAlignmentCache::roundTripThroughTheFile()
{
    KeyValueSubtitleAlignmentCache cache(m_store.get());
    auto done = cache.write(u"show"_s, u"guid"_s, entry(1'700'000'000'000));
    QVERIFY(done.isFinished());
    cache.write(u"show"_s, u"guid-null"_s, entry(1'700'000'000'001, std::nullopt));

    // The first store is still open here, so this second one finds the entries only if write() has
    // already brought them to disk.
    KeyValueStore reopened;
    QVERIFY(reopened.open(m_dir->path()));
    KeyValueSubtitleAlignmentCache again(&reopened);
    QCOMPARE(again.read(u"show"_s, u"guid"_s), std::optional(entry(1'700'000'000'000)));
    const auto nullBytes = again.read(u"show"_s, u"guid-null"_s);
    QVERIFY(nullBytes);
    // An unknown size must come back as an entry without bytes, not as a miss.
    QVERIFY(!nullBytes->audioBytes);
    QVERIFY(!again.read(u"show"_s, u"other"_s));
}

void TestSubtitleAlignmentCache::jsonForm()
{
    const QJsonObject json = entry(5).toJson();
    // Start first, then offset. This pins the stored form, which entries already on disk depend
    // on.
    QCOMPARE(json.value(u"segments"_s).toArray().at(0).toArray(), (QJsonArray { 29'952, -30'016 }));
    // The null holds the place of the absent offset, so a range always has four items.
    QCOMPARE(json.value(u"ad_ranges"_s).toArray().at(0).toArray(),
        (QJsonArray { 0, 30'000, QJsonValue(), -30'016 }));
    QCOMPARE(json.value(u"ad_ranges"_s).toArray().at(2).toArray().at(1).toInteger(), qint64(1) << 40);
    QCOMPARE(json.value(u"saved_at"_s).toInteger(), 5);
    // An unknown size is written as an explicit null, because an entry that lacks the member is
    // refused on reading.
    QVERIFY(entry(5, std::nullopt).toJson().value(u"audio_bytes"_s).isNull());
    QVERIFY(entry(5, std::nullopt).toJson().contains(u"audio_bytes"_s));
}

// Each row spoils one member of an otherwise good entry. Undefined, which JSON can't hold, means
// the member is to be removed.
void TestSubtitleAlignmentCache::badShapes_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("url not text") << u"fingerprint_url"_s << QJsonValue(5);
    QTest::newRow("transcript_ms fraction") << u"transcript_ms"_s << QJsonValue(1.5);
    QTest::newRow("player_ms text") << u"player_ms"_s << QJsonValue(u"5"_s);
    QTest::newRow("audio_bytes text") << u"audio_bytes"_s << QJsonValue(u"5"_s);
    QTest::newRow("coverage text") << u"coverage"_s << QJsonValue(u"0.5"_s);
    QTest::newRow("segment of one item") << u"segments"_s << QJsonValue(QJsonArray { QJsonArray { 29'952 } });
    QTest::newRow("segment with null")
        << u"segments"_s << QJsonValue(QJsonArray { QJsonArray { 29'952, QJsonValue() } });
    QTest::newRow("segments not an array") << u"segments"_s << QJsonValue(QJsonObject {});
    QTest::newRow("ad range of three") << u"ad_ranges"_s << QJsonValue(QJsonArray { QJsonArray { 0, 1, 2 } });
    QTest::newRow("ad range offset text")
        << u"ad_ranges"_s << QJsonValue(QJsonArray { QJsonArray { 0, 1, u"x"_s, QJsonValue() } });
    QTest::newRow("ad range null start")
        << u"ad_ranges"_s << QJsonValue(QJsonArray { QJsonArray { QJsonValue(), 1, 2, 3 } });
    QTest::newRow("saved_at missing") << u"saved_at"_s << QJsonValue(QJsonValue::Undefined);
    // A whole number that still fits in qint64, whose maximum is about 9.22e18, so checking for
    // fractions or integer overflow alone would let it through.
    QTest::newRow("saved_at out of range") << u"saved_at"_s << QJsonValue(9.0e18);
    QTest::newRow("audio_bytes missing") << u"audio_bytes"_s << QJsonValue(QJsonValue::Undefined);
}

void TestSubtitleAlignmentCache::badShapes()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    // Starting from a complete entry makes the one changed member the only possible cause of the
    // refusal.
    QJsonObject json = entry(7).toJson();
    if (value.isUndefined())
        json.remove(member);
    else
        json.insert(member, value);
    QVERIFY(!CachedSubtitleAlignment::fromJson(json));

    // The bad entry is unreadable but stays in the store until replaced or pruned.
    m_store->setValue(
        key, QJsonObject { { KeyValueSubtitleAlignmentCache::entryKey(u"s"_s, u"g"_s), json } });
    KeyValueSubtitleAlignmentCache cache(m_store.get());
    QVERIFY(!cache.read(u"s"_s, u"g"_s));
    QCOMPARE(m_store->value(key).toObject().size(), 1);
}

void TestSubtitleAlignmentCache::prunesTheOldest()
{
    KeyValueSubtitleAlignmentCache cache(m_store.get());
    // Save times run from 1 000 to 1 199, which makes g0 the oldest. This fills the cache exactly
    // to its limit, with nothing dropped yet.
    for (int i = 0; i < 200; ++i)
        cache.write(u"show"_s, u"g%1"_s.arg(i), entry(1'000 + i));
    QCOMPARE(m_store->value(key).toObject().size(), 200);
    // Entry 201 pushes out g0 alone; g1, the next oldest, has to stay.
    cache.write(u"show"_s, u"new"_s, entry(5'000));
    QCOMPARE(m_store->value(key).toObject().size(), 200);
    QVERIFY(!cache.read(u"show"_s, u"g0"_s));
    QVERIFY(cache.read(u"show"_s, u"g1"_s));

    // An entry without "saved_at" (or not an object) goes first.
    QJsonObject map = m_store->value(key).toObject();
    // g150 is picked from the middle: by its date of 1 150 it wouldn't be next, so only the
    // missing date can explain its removal.
    QJsonObject noDate = map.value(KeyValueSubtitleAlignmentCache::entryKey(u"show"_s, u"g150"_s)).toObject();
    noDate.remove(u"saved_at"_s);
    map.insert(KeyValueSubtitleAlignmentCache::entryKey(u"show"_s, u"g150"_s), noDate);
    m_store->setValue(key, map);
    cache.write(u"show"_s, u"newer"_s, entry(6'000));
    const QJsonObject after = m_store->value(key).toObject();
    QCOMPARE(after.size(), 200);
    QVERIFY(!after.contains(KeyValueSubtitleAlignmentCache::entryKey(u"show"_s, u"g150"_s)));
    // g1 is now the oldest dated entry and would have gone if undated ones weren't dropped first.
    QVERIFY(cache.read(u"show"_s, u"g1"_s));
}

void TestSubtitleAlignmentCache::replacingDoesNotPrune()
{
    KeyValueSubtitleAlignmentCache cache(m_store.get());
    for (int i = 0; i < 200; ++i)
        cache.write(u"show"_s, u"g%1"_s.arg(i), entry(1'000 + i));
    // Writing to a key that exists leaves the count at 200, so nothing may be pruned. Pruning
    // before looking for the key would lose an entry here.
    cache.write(u"show"_s, u"g0"_s, entry(9'000));
    QCOMPARE(m_store->value(key).toObject().size(), 200);
    QCOMPARE(cache.read(u"show"_s, u"g0"_s)->savedAt.toMSecsSinceEpoch(), 9'000);
    // With g0 renewed, g1 is the oldest and would be the first victim of a needless prune.
    QVERIFY(cache.read(u"show"_s, u"g1"_s));
}

// Both pairs join to "abc", so a key made by plain concatenation would confuse them. Both are
// written before either is read, so that a clash would show as the second entry's URL in the first
// check.
void TestSubtitleAlignmentCache::showAndGuidStayApart()
{
    KeyValueSubtitleAlignmentCache cache(m_store.get());
    auto a = entry(1), b = entry(2);
    b.fingerprintUrl = u"other"_s;
    cache.write(u"ab"_s, u"c"_s, a);
    cache.write(u"a"_s, u"bc"_s, b);
    QCOMPARE(cache.read(u"ab"_s, u"c"_s)->fingerprintUrl, a.fingerprintUrl);
    QCOMPARE(cache.read(u"a"_s, u"bc"_s)->fingerprintUrl, u"other"_s);
}

void TestSubtitleAlignmentCache::storedValueNotAnObject()
{
    // An array where the object of entries belongs must read as an empty cache, and the next write
    // must replace it with a proper object.
    m_store->setValue(key, QJsonArray { 1, 2 });
    KeyValueSubtitleAlignmentCache cache(m_store.get());
    QVERIFY(!cache.read(u"s"_s, u"g"_s));
    cache.write(u"s"_s, u"g"_s, entry(1));
    QCOMPARE(m_store->value(key).toObject().size(), 1);
    QVERIFY(cache.read(u"s"_s, u"g"_s));
}

QTEST_GUILESS_MAIN(TestSubtitleAlignmentCache)
#include "tst_subtitle_alignment_cache.moc"
