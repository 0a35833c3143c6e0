/*
 * Checks how subtitle preferences travel between a key-value store and a settings service. Tests
 * build a fresh store, sometimes fill it first, put a service on top and compare what its getters
 * return. The setter test goes the other way: it watches the service's signals and the store's own
 * change signal to pin the order of notification and write, then reads the result back through a
 * second service. Text scales, label keys and the translation rule are static lookups and need no
 * store.
 */
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_settings_service.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSubtitleSettings : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void readsStoredValues_data();
    void readsStoredValues();
    void settersWriteOnlyChanges();
    void scalesAndLabels();
};

void TestSubtitleSettings::defaults()
{
    KeyValueStore store;
    const SubtitleSettingsService s(&store);
    QCOMPARE(s.mode(), SubtitleDisplayMode::Bilingual);
    QVERIFY(s.wordLevel());
    QCOMPARE(s.textSize(), SubtitleTextSize::Standard);
    // A null store is allowed: the getter still answers, with the same default as an empty store.
    const SubtitleSettingsService none(nullptr);
    QCOMPARE(none.mode(), SubtitleDisplayMode::Bilingual);
}

void TestSubtitleSettings::readsStoredValues_data()
{
    QTest::addColumn<QJsonValue>("mode");
    QTest::addColumn<QJsonValue>("wordLevel");
    QTest::addColumn<QJsonValue>("size");
    QTest::addColumn<SubtitleDisplayMode>("expectedMode");
    QTest::addColumn<bool>("expectedWordLevel");
    QTest::addColumn<SubtitleTextSize>("expectedSize");
    QTest::newRow("stored values") << QJsonValue(u"translation"_s) << QJsonValue(false)
                                   << QJsonValue(u"extraLarge"_s) << SubtitleDisplayMode::Translation << false
                                   << SubtitleTextSize::ExtraLarge;
    // Matching is case-sensitive. "Original" is not "original", so the mode falls back to
    // Bilingual, and "extralarge" falls back to Standard.
    QTest::newRow("letter case differs")
        << QJsonValue(u"Original"_s) << QJsonValue(true) << QJsonValue(u"extralarge"_s)
        << SubtitleDisplayMode::Bilingual << true << SubtitleTextSize::Standard;
    // Numbers are not converted. The 0 stored for word level does not count as false, so the
    // default true stands.
    QTest::newRow("other kinds") << QJsonValue(1) << QJsonValue(0) << QJsonValue(2)
                                 << SubtitleDisplayMode::Bilingual << true << SubtitleTextSize::Standard;
    // Each value falls back on its own: the text "false" is not a boolean and leaves word level
    // true, while "off" and "small" beside it are still honoured.
    QTest::newRow("false as text") << QJsonValue(u"off"_s) << QJsonValue(u"false"_s) << QJsonValue(u"small"_s)
                                   << SubtitleDisplayMode::Off << true << SubtitleTextSize::Small;
}

void TestSubtitleSettings::readsStoredValues()
{
    QFETCH(QJsonValue, mode);
    QFETCH(QJsonValue, wordLevel);
    QFETCH(QJsonValue, size);
    KeyValueStore store;
    // These key strings are the stored format. Renaming one would make values already saved under
    // it unreadable.
    store.setValue(u"subtitle.default_mode.v1"_s, mode);
    store.setValue(u"subtitle.word_level_highlight.v1"_s, wordLevel);
    store.setValue(u"subtitle.text_size.v1"_s, size);
    const SubtitleSettingsService s(&store);
    QTEST(s.mode(), "expectedMode");
    QTEST(s.wordLevel(), "expectedWordLevel");
    QTEST(s.textSize(), "expectedSize");
}

void TestSubtitleSettings::settersWriteOnlyChanges()
{
    KeyValueStore store;
    SubtitleSettingsService s(&store);
    QSignalSpy modeSpy(&s, &SubtitleSettingsService::modeChanged);
    QSignalSpy writes(&store, &KeyValueStore::changed);
    // All three calls repeat the current defaults, so nothing may be written, even though the
    // store holds no entry for them yet.
    s.setMode(SubtitleDisplayMode::Bilingual);
    s.setWordLevel(true);
    s.setTextSize(SubtitleTextSize::Standard);
    QCOMPARE(writes.size(), 0);
    QCOMPARE(modeSpy.size(), 0);

    // The value is visible to watchers before the write.
    SubtitleTextSize seen = SubtitleTextSize::Standard;
    // Starts as true so that a handler that never runs fails the check below instead of passing by
    // accident.
    bool storedYet = true;
    connect(&s, &SubtitleSettingsService::textSizeChanged, this, [&] {
        seen = s.textSize();
        storedYet = store.contains(u"subtitle.text_size.v1"_s);
    });
    s.setTextSize(SubtitleTextSize::Large);
    QCOMPARE(seen, SubtitleTextSize::Large);
    QVERIFY(!storedYet);
    QCOMPARE(store.value(u"subtitle.text_size.v1"_s), QJsonValue(u"large"_s));
    s.setMode(SubtitleDisplayMode::Original);
    s.setWordLevel(false);
    // Just the step from Bilingual to Original counts; the earlier call with an unchanged mode
    // added no signal.
    QCOMPARE(modeSpy.size(), 1);
    QCOMPARE(store.value(u"subtitle.default_mode.v1"_s), QJsonValue(u"original"_s));
    QCOMPARE(store.value(u"subtitle.word_level_highlight.v1"_s), QJsonValue(false));

    // A second service on the same store stands in for a restart and must find all three changed
    // values.
    const SubtitleSettingsService again(&store);
    QCOMPARE(again.textSize(), SubtitleTextSize::Large);
    QCOMPARE(again.mode(), SubtitleDisplayMode::Original);
    QVERIFY(!again.wordLevel());
}

void TestSubtitleSettings::scalesAndLabels()
{
    QCOMPARE(SubtitleTextSizes::scale(SubtitleTextSize::Small), 0.88);
    QCOMPARE(SubtitleTextSizes::scale(SubtitleTextSize::Standard), 1.0);
    QCOMPARE(SubtitleTextSizes::scale(SubtitleTextSize::Large), 1.15);
    QCOMPARE(SubtitleTextSizes::scale(SubtitleTextSize::ExtraLarge), 1.3);
    QCOMPARE(SubtitleTextSizes::labelKey(SubtitleTextSize::ExtraLarge), u"subtitle.textSize.extraLarge"_s);
    QCOMPARE(SubtitleDisplayModes::labelKey(SubtitleDisplayMode::Off), u"subtitle.mode.off"_s);
    QVERIFY(SubtitleDisplayModes::wantsTranslation(SubtitleDisplayMode::Translation));
    QVERIFY(!SubtitleDisplayModes::wantsTranslation(SubtitleDisplayMode::Original));
}

QTEST_GUILESS_MAIN(TestSubtitleSettings)
#include "tst_subtitle_settings.moc"
