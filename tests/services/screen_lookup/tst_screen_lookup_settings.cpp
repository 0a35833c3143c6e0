/*
 * Checks how ScreenLookupSettings turns what a KeyValueStore holds into switches and a trigger,
 * and what it puts back. The table-driven test plants raw JSON values in a fresh store, builds the
 * settings object on it and compares the getters with the row. The other test goes through the
 * setters, counts the change signals, saves, and rebuilds both objects from the same directory. In
 * both, the store is opened first and outlives the settings object that points at it.
 */
#include "services/screen_lookup/screen_lookup_settings.h"
#include "services/storage/key_value_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The stored switches and trigger: only exact values count, and a write follows each change.
class TestScreenLookupSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reading_data()
    {
        QTest::addColumn<QJsonValue>("enabled");
        QTest::addColumn<QJsonValue>("hotkey");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("shown");
        // A default-constructed QJsonValue is null, which reading() takes as "write nothing", so
        // the key stays absent instead of holding a JSON null.
        const QJsonValue none;
        QTest::newRow("nothing stored") << none << none << false << u"⌃⌥D"_s;
        QTest::newRow("true") << QJsonValue(true) << none << true << u"⌃⌥D"_s;
        // Values that merely look true leave the switch off: the text "true" here and the number 1
        // below both expect false.
        QTest::newRow("the text true") << QJsonValue(u"true"_s) << none << false << u"⌃⌥D"_s;
        QTest::newRow("the number 1") << QJsonValue(1) << none << false << u"⌃⌥D"_s;
        // 458759 is 0x70007, the usage that the setter test below tries too. Shift as the sole
        // modifier is not accepted, so the stored object is passed over.
        QTest::newRow("shift and D: the default")
            << none
            << QJsonValue(
                   QJsonDocument::fromJson(R"({"modifiers":["shift"],"usbHidUsage":458759,"keyLabel":"D"})")
                       .object())
            << false << u"⌃⌥D"_s;
        QTest::newRow("right option tap")
            << none << QJsonValue(QJsonDocument::fromJson(R"({"modifiers":[],"tapKey":"altRight"})").object())
            << false << u"Right ⌥"_s;
        QTest::newRow("a tap key naming nothing: the default")
            << none << QJsonValue(QJsonDocument::fromJson(R"({"tapKey":"fnRight"})").object()) << false
            << u"⌃⌥D"_s;
    }
    void reading()
    {
        QFETCH(QJsonValue, enabled);
        QFETCH(QJsonValue, hotkey);
        QFETCH(bool, on);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        KeyValueStore kv;
        QVERIFY(kv.open(dir.path()));
        if (!enabled.isUndefined() && !enabled.isNull())
            kv.setValue(ScreenLookupSettings::enabledKey, enabled);
        if (!hotkey.isUndefined() && !hotkey.isNull())
            kv.setValue(ScreenLookupSettings::hotkeyKey, hotkey);
        ScreenLookupSettings settings(&kv);
        QCOMPARE(settings.enabled(), on);
        // No row stores anything for this switch, so it must stay off even where enabled() is on.
        QVERIFY(!settings.enhanced());
        QCOMPARE(settings.hotkey().displayText(u"Right"_s, HotkeyNaming::Symbols), shown);
    }

    void changesAreWrittenAndKept()
    {
        QTemporaryDir dir;
        {
            KeyValueStore kv;
            QVERIFY(kv.open(dir.path()));
            ScreenLookupSettings settings(&kv);
            QSignalSpy enabled(&settings, &ScreenLookupSettings::enabledChanged);
            QSignalSpy hotkey(&settings, &ScreenLookupSettings::hotkeyChanged);
            settings.setEnabled(true);
            // Repeats the current value, so the signal count stays at 1.
            settings.setEnabled(true);
            QCOMPARE(enabled.size(), 1);
            settings.setEnhanced(true);

            ScreenLookupHotkey shiftOnly;
            shiftOnly.modifiers = { HotkeyModifier::Shift };
            shiftOnly.usbHidUsage = 0x70007;
            shiftOnly.keyLabel = u"D"_s;
            settings.setHotkey(shiftOnly); // never stored
            // Differs from the default in its label alone, "d" against "D", which does not make it
            // a new trigger.
            ScreenLookupHotkey relabelled = ScreenLookupHotkey::defaultHotkey();
            relabelled.keyLabel = u"d"_s;
            settings.setHotkey(relabelled); // the same trigger
            QCOMPARE(hotkey.size(), 0);
            QVERIFY(!kv.contains(ScreenLookupSettings::hotkeyKey));

            settings.setHotkey(ScreenLookupHotkey::tap(ModifierTapKey::MetaRight));
            QCOMPARE(hotkey.size(), 1);
            QCOMPARE(kv.value(ScreenLookupSettings::hotkeyKey).toObject().value(u"tapKey"_s),
                QJsonValue(u"metaRight"_s));
            // Saved before the scope ends, so that the second store has to get the values from
            // disk.
            QVERIFY(kv.save());
        }
        KeyValueStore kv;
        QVERIFY(kv.open(dir.path()));
        ScreenLookupSettings again(&kv);
        QVERIFY(again.enabled());
        QVERIFY(again.enhanced());
        QCOMPARE(again.hotkey(), ScreenLookupHotkey::tap(ModifierTapKey::MetaRight));
    }
};

QTEST_GUILESS_MAIN(TestScreenLookupSettings)
#include "tst_screen_lookup_settings.moc"
