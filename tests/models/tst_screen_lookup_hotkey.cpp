/*
 * Exercises the value that describes a screen lookup trigger, which is either modifiers plus a key
 * or a tap on a single right-hand modifier. Table tests feed hotkeys, stored JSON and key ids
 * through the validity, display, reading and label functions, while two direct tests cover
 * equality and the written form. Stored data that does not give a valid trigger comes back as no
 * hotkey instead of a partly filled one.
 */
#include "models/screen_lookup_hotkey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using Hotkey = ScreenLookupHotkey;

namespace {
Hotkey key(QList<HotkeyModifier> modifiers, qint64 id, const QString &label)
{
    Hotkey h;
    h.modifiers = std::move(modifiers);
    // The usage is the page base plus the key id. The stored rows show the sum: 458759 is 458752 +
    // 7, the key of the default hotkey, and 458766 is 458752 + 14, which is 0x0E.
    h.usbHidUsage = Hotkey::keyboardPage + id;
    h.keyLabel = label;
    return h;
}
// object() gives an empty object when the text is not a JSON object, so the rows for a plain
// string and for an absent value build their QJsonValue directly.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}
} // namespace

// The trigger's rules: validity, equality, the text shown, the stored form and key labels.
class TestScreenLookupHotkey : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<Hotkey>("hotkey");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("words");
        using M = HotkeyModifier;
        QTest::newRow("default") << Hotkey::defaultHotkey() << true << u"⌃⌥D"_s << u"Ctrl+Alt+D"_s;
        QTest::newRow("control shift K")
            << key({ M::Control, M::Shift }, 0x0E, u"K"_s) << true << u"⌃⇧K"_s << u"Ctrl+Shift+K"_s;
        // The modifiers go in as Meta, Shift, Alt, Control and come out as Control, Alt, Shift,
        // Meta, so the text does not depend on the order in which they were added.
        QTest::newRow("shown in fixed order")
            << key({ M::Meta, M::Shift, M::Alt, M::Control }, 0x2C, u"Space"_s) << true << u"⌃⌥⇧⌘Space"_s
            << u"Ctrl+Alt+Shift+Super+Space"_s;
        QTest::newRow("meta alone") << key({ M::Meta }, 0x3E, u"F5"_s) << true << u"⌘F5"_s << u"Super+F5"_s;
        // Shift or Alt alone does not make a valid trigger, yet displayText() still has to name
        // the combination.
        QTest::newRow("shift alone") << key({ M::Shift }, 0x07, u"D"_s) << false << u"⇧D"_s << u"Shift+D"_s;
        QTest::newRow("alt alone") << key({ M::Alt }, 0x07, u"D"_s) << false << u"⌥D"_s << u"Alt+D"_s;
        QTest::newRow("no modifier") << key({}, 0x07, u"D"_s) << false << u"D"_s << u"D"_s;
        // A tap is valid with no other key. The side word comes from the caller's first argument
        // to displayText(), so only the modifier's own name changes with the naming style.
        QTest::newRow("right command tap")
            << Hotkey::tap(ModifierTapKey::MetaRight) << true << u"Right ⌘"_s << u"Right Super"_s;
        QTest::newRow("right option tap")
            << Hotkey::tap(ModifierTapKey::AltRight) << true << u"Right ⌥"_s << u"Right Alt"_s;
        QTest::newRow("right control tap")
            << Hotkey::tap(ModifierTapKey::ControlRight) << true << u"Right ⌃"_s << u"Right Ctrl"_s;
    }
    void rules()
    {
        QFETCH(Hotkey, hotkey);
        QFETCH(bool, valid);
        QFETCH(QString, shown);
        QFETCH(QString, words);
        QCOMPARE(hotkey.isValid(), valid);
        QCOMPARE(hotkey.displayText(u"Right"_s, HotkeyNaming::Symbols), shown);
        QCOMPARE(hotkey.displayText(u"Right"_s, HotkeyNaming::Words), words);
    }

    void equalityIgnoresLabelAndOrder()
    {
        using M = HotkeyModifier;
        QCOMPARE(key({ M::Control, M::Alt }, 0x07, u"d"_s), Hotkey::defaultHotkey());
        QVERIFY(key({ M::Alt, M::Control }, 0x07, u"D"_s).isDefault());
        QVERIFY(!(key({ M::Control }, 0x07, u"D"_s) == Hotkey::defaultHotkey()));
        // Same modifiers and same label but another usage: the usage decides, not the label.
        QVERIFY(!(key({ M::Control, M::Alt }, 0x08, u"D"_s) == Hotkey::defaultHotkey()));
        QVERIFY(!(Hotkey::tap(ModifierTapKey::MetaRight) == Hotkey::tap(ModifierTapKey::ControlRight)));
    }

    void storedForm_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<std::optional<Hotkey>>("read");
        using M = HotkeyModifier;
        const std::optional<Hotkey> none;
        QTest::newRow("default") << json(
            R"({"modifiers":["control","alt"],"usbHidUsage":458759,"keyLabel":"D"})")
                                 << std::optional(Hotkey::defaultHotkey());
        QTest::newRow("shift and D: neither control nor meta")
            << json(R"({"modifiers":["shift"],"usbHidUsage":458759,"keyLabel":"D"})") << none;
        QTest::newRow("unknown names skipped")
            << json(R"({"modifiers":["hyper","meta",3],"usbHidUsage":458766,"keyLabel":"K"})")
            << std::optional(key({ M::Meta }, 0x0E, u"K"_s));
        // With a known tapKey present, the shift modifier and the usage of 7 are ignored, though
        // shift alone with a key would not be valid.
        QTest::newRow("tap key wins over the rest")
            << json(R"({"modifiers":["shift"],"usbHidUsage":7,"keyLabel":"x","tapKey":"altRight"})")
            << std::optional(Hotkey::tap(ModifierTapKey::AltRight));
        QTest::newRow("tap key naming no member")
            << json(R"({"modifiers":[],"tapKey":"shiftRight"})") << none;
        // A number in tapKey counts as no tapKey, so control and the usage 458759 are read as
        // usual.
        QTest::newRow("tap key not a text: the key's fields decide")
            << json(R"({"modifiers":["control"],"usbHidUsage":458759,"keyLabel":"D","tapKey":1})")
            << std::optional(key({ M::Control }, 0x07, u"D"_s));
        QTest::newRow("usage as text")
            << json(R"({"modifiers":["control"],"usbHidUsage":"458759","keyLabel":"D"})") << none;
        // A fraction is refused rather than rounded to a neighbouring key.
        QTest::newRow("usage not whole")
            << json(R"({"modifiers":["control"],"usbHidUsage":458759.5,"keyLabel":"D"})") << none;
        QTest::newRow("label missing") << json(R"({"modifiers":["control"],"usbHidUsage":458759})") << none;
        QTest::newRow("modifiers not a list")
            << json(R"({"modifiers":"control","usbHidUsage":458759,"keyLabel":"D"})") << none;
        QTest::newRow("not a map") << QJsonValue(u"control+D"_s) << none;
        QTest::newRow("absent") << QJsonValue() << none;
    }
    void storedForm()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(std::optional<Hotkey>, read);
        const std::optional<Hotkey> got = Hotkey::fromJson(stored);
        // Presence is compared first, because a failed QCOMPARE returns from the test; past it,
        // *read is reached only when both sides hold a hotkey.
        QCOMPARE(got.has_value(), read.has_value());
        if (got) {
            QCOMPARE(*got, *read);
            // Equality ignores the label, so the label needs its own check.
            QCOMPARE(got->keyLabel, read->keyLabel);
        }
    }

    void writtenInTheSetsOrder()
    {
        const std::optional<Hotkey> read = Hotkey::fromJson(
            json(R"({"modifiers":["alt","control","alt"],"usbHidUsage":458759,"keyLabel":"D"})"));
        QVERIFY(read);
        // The second alt is dropped and the order of first appearance stays: alt, control, alt is
        // written as alt, control.
        QCOMPARE(read->toJson().value(u"modifiers"_s).toArray(), QJsonArray({ u"alt"_s, u"control"_s }));
        QVERIFY(!read->toJson().contains(u"tapKey"_s));
        const QVariantMap tap = Hotkey::tap(ModifierTapKey::MetaRight).toVariantMap();
        QCOMPARE(tap.value(u"tapKey"_s), QVariant(u"metaRight"_s));
        QCOMPARE(tap.value(u"modifiers"_s).toList(), QVariantList());
        // The usage must stay a 64-bit integer in the variant map, not become a double.
        QCOMPARE(tap.value(u"usbHidUsage"_s).typeId(), QMetaType::LongLong);
        QCOMPARE(Hotkey::fromJson(Hotkey::defaultHotkey().toJson()), std::optional(Hotkey::defaultHotkey()));
    }

    void labels_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("logical");
        QTest::addColumn<QString>("label");
        // The rows test the ends of each run of ids: 0x04 to 0x1D are the 26 letters, 0x1E to 0x26
        // the digits 1 to 9, and 0x3A to 0x45 F1 to F12. Zero follows nine at 0x27, so it does not
        // fit the counting of the other digits.
        QTest::newRow("A") << qint64(0x04) << u"q"_s << u"A"_s; // the physical key, not the layout's
        QTest::newRow("Z") << qint64(0x1D) << QString() << u"Z"_s;
        QTest::newRow("1") << qint64(0x1E) << u"!"_s << u"1"_s;
        QTest::newRow("9") << qint64(0x26) << QString() << u"9"_s;
        QTest::newRow("0") << qint64(0x27) << QString() << u"0"_s;
        QTest::newRow("F1") << qint64(0x3A) << QString() << u"F1"_s;
        QTest::newRow("F12") << qint64(0x45) << QString() << u"F12"_s;
        // A bare space would be invisible as a label, so the key gets a name.
        QTest::newRow("space bar") << qint64(0x2C) << u" "_s << u"Space"_s;
        QTest::newRow("comma: the logical label") << qint64(0x36) << u","_s << u","_s;
        // For these keys the logical text is used: a single letter is upper-cased, while a longer
        // name such as Return stays as it is.
        QTest::newRow("one letter upper-cased") << qint64(0x33) << u"ö"_s << u"Ö"_s;
        QTest::newRow("a name kept") << qint64(0x28) << u"Return"_s << u"Return"_s;
    }
    void labels()
    {
        QFETCH(qint64, id);
        QFETCH(QString, logical);
        QFETCH(QString, label);
        QCOMPARE(Hotkey::labelFor(Hotkey::keyboardPage + id, logical), label);
    }
};

QTEST_GUILESS_MAIN(TestScreenLookupHotkey)
#include "tst_screen_lookup_hotkey.moc"
