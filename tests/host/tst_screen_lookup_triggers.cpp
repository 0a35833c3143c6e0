// The rules behind the global triggers that need no X server: which keys can be a hot key and
// their keysyms, the modifier tap's state machine, and the hot-key health probe.
#include "screen_lookup_hot_key.h"
#include "screen_lookup_hot_key_health.h"
#include "screen_lookup_keys.h"
#include "screen_lookup_modifier_tap.h"

#include <QRegularExpression>
#include <QTest>
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;
using Health = ScreenLookupHotKeyHealth;

namespace {

// Key codes of a US keymap, for the tap rows.
constexpr quint8 rightControl = 105;
// The second code armed along with rightControl, for a keymap where two key codes carry the same
// key name.
constexpr quint8 rightControlTwin = 200;
constexpr quint8 leftControl = 37;
constexpr quint8 shift = 50;
constexpr quint8 letter = 38;
constexpr quint8 capsLock = 66;

// Capitals stand for modifiers and Caps Lock, the small a for a plain letter, which keeps the
// event strings short. An unlisted letter gives 0, which is no key at all, since X key codes start
// at 8.
quint8 keyOf(QChar c)
{
    switch (c.unicode()) {
    case 'R':
        return rightControl;
    case 'T':
        return rightControlTwin;
    case 'L':
        return leftControl;
    case 'S':
        return shift;
    case 'a':
        return letter;
    case 'C':
        return capsLock;
    }
    return 0;
}

// "+R@0 -R@400": R pressed at 0 ms, released at 400 ms.
int tapsOf(const QString &events, const QString &heldWhenArmed)
{
    ModifierTapState state;
    ModifierTapState::HeldKeys held;
    for (QChar c : heldWhenArmed)
        held.set(keyOf(c));
    // Either code now counts as the tap key. The held set is the keyboard as it was at arming: an
    // S in it means Shift was already down, and only a later "-S" takes it out.
    state.arm({ rightControl, rightControlTwin }, held);
    int taps = 0;
    // Captures the sign, one key letter and the time, so "-R@400" gives "-", "R" and "400". It is
    // static, so the pattern is built once for all rows.
    static const QRegularExpression event(u"([+-])(\\w)@(\\d+)"_s);
    for (const QString &part : events.split(u' ', Qt::SkipEmptyParts)) {
        const auto m = event.match(part);
        // No row expects -1, so a mistyped event string fails its row instead of passing where
        // zero taps are expected.
        if (!m.hasMatch())
            return -1;
        // The time goes in as an unsigned 32-bit value, like the X server's time stamps, and the
        // wrap row depends on that. Only the total is kept, so a row does not tell which event
        // reported the tap.
        if (state.keyEvent(m.captured(1) == u"+"_s, keyOf(m.captured(2).at(0)), m.captured(3).toUInt()))
            ++taps;
    }
    return taps;
}

// Sets the user's shortcut table and leaves the other sources as they are. The map goes in as a
// present optional, so an empty map means that the table exists with nothing changed, which is
// different from having no table.
Health::Sources withShortcuts(const QVariantMap &user)
{
    Health::Sources sources;
    sources.symbolicHotKeys = [user] { return std::optional<QVariantMap>(user); };
    return sources;
}

// Builds one shortcut entry in its nested form: entry(true, { 0, 2, 0x40000 }) gives enabled =
// true and value = { parameters = [0, 2, 0x40000] }. An invalid variant leaves enabled out and an
// empty list leaves value out, so that a row can test a missing part.
QVariantMap entry(const QVariant &enabled, const QVariantList &parameters = {})
{
    QVariantMap e;
    if (enabled.isValid())
        e.insert(u"enabled"_s, enabled);
    if (!parameters.isEmpty())
        e.insert(u"value"_s, QVariantMap { { u"parameters"_s, parameters } });
    return e;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, and once if
// there is no such slot. A failed QVERIFY or QCOMPARE returns from the slot it stands in, so the
// later checks of that row are skipped.
class TestScreenLookupTriggers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A usage has its page in the high 16 bits and the key in the low 16: 0x70004 is key 4 of page
    // 7, the keyboard page. The accepted rows take both ends of the runs of letters, digits and
    // function keys and name the other keys one by one, so a table shifted by one shows up.
    void keysOfTheKeyboardPage_data()
    {
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<QString>("keysymName"); // empty: not a hot key
        QTest::newRow("A") << qint64(0x70004) << u"a"_s;
        QTest::newRow("D") << qint64(0x70007) << u"d"_s;
        QTest::newRow("Z") << qint64(0x7001D) << u"z"_s;
        QTest::newRow("1") << qint64(0x7001E) << u"1"_s;
        QTest::newRow("9") << qint64(0x70026) << u"9"_s;
        QTest::newRow("0") << qint64(0x70027) << u"0"_s;
        QTest::newRow("Return") << qint64(0x70028) << u"Return"_s;
        QTest::newRow("Tab") << qint64(0x7002B) << u"Tab"_s;
        QTest::newRow("Space") << qint64(0x7002C) << u"space"_s;
        QTest::newRow("minus") << qint64(0x7002D) << u"minus"_s;
        QTest::newRow("equals") << qint64(0x7002E) << u"equal"_s;
        QTest::newRow("left bracket") << qint64(0x7002F) << u"bracketleft"_s;
        QTest::newRow("right bracket") << qint64(0x70030) << u"bracketright"_s;
        QTest::newRow("backslash") << qint64(0x70031) << u"backslash"_s;
        QTest::newRow("semicolon") << qint64(0x70033) << u"semicolon"_s;
        QTest::newRow("apostrophe") << qint64(0x70034) << u"apostrophe"_s;
        QTest::newRow("grave accent") << qint64(0x70035) << u"grave"_s;
        QTest::newRow("comma") << qint64(0x70036) << u"comma"_s;
        QTest::newRow("period") << qint64(0x70037) << u"period"_s;
        QTest::newRow("slash") << qint64(0x70038) << u"slash"_s;
        QTest::newRow("F1") << qint64(0x7003A) << u"F1"_s;
        QTest::newRow("F12") << qint64(0x70045) << u"F12"_s;
        QTest::newRow("right arrow") << qint64(0x7004F) << u"Right"_s;
        QTest::newRow("left arrow") << qint64(0x70050) << u"Left"_s;
        QTest::newRow("down arrow") << qint64(0x70051) << u"Down"_s;
        QTest::newRow("up arrow") << qint64(0x70052) << u"Up"_s;
        // Escape and Backspace lie between Return (0x28) and Tab (0x2B), and the non-US hash lies
        // between backslash (0x31) and semicolon (0x33). A lookup by one range from Return to
        // slash would accept them.
        QTest::newRow("Escape") << qint64(0x70029) << QString();
        QTest::newRow("Backspace") << qint64(0x7002A) << QString();
        QTest::newRow("non-US hash") << qint64(0x70032) << QString();
        QTest::newRow("Caps Lock") << qint64(0x70039) << QString();
        QTest::newRow("F13") << qint64(0x70068) << QString();
        QTest::newRow("Insert") << qint64(0x70049) << QString();
        QTest::newRow("keypad 1") << qint64(0x70059) << QString();
        QTest::newRow("left Control") << qint64(0x700E0) << QString();
        // The page must match in full. 0x80004 has the key number of A on another page, and
        // 0x170007 ends in the same five hex digits as D, so a lookup that masks off the high
        // digits would take it for 0x70007.
        QTest::newRow("usage page 8") << qint64(0x80004) << QString();
        QTest::newRow("no usage page") << qint64(0x00004) << QString();
        QTest::newRow("page 0x17") << qint64(0x170007) << QString();
        QTest::newRow("negative") << qint64(-1) << QString();
    }
    // The two lookups must refuse the same usages: a key without a keysym must have no system key
    // code either, or the two would disagree about what can be a hot key.
    void keysOfTheKeyboardPage()
    {
        QFETCH(qint64, usage);
        QFETCH(QString, keysymName);
        const std::optional<quint32> keysym = ScreenLookupKeys::keysymForUsage(usage);
        if (keysymName.isEmpty()) {
            QVERIFY(!keysym);
            QVERIFY(!ScreenLookupKeys::systemKeyCodeForUsage(usage));
            return;
        }
        // Has to come before the dereference below: on an empty optional it ends the slot here.
        QVERIFY(keysym);
        // Checked against Xlib's own keysym names.
        QCOMPARE(*keysym, quint32(XStringToKeysym(keysymName.toLatin1().constData())));
    }

    // Walks all 65536 usages of page 7, so an extra key fails here even if no row names it. The
    // total is 26 letters, 10 digits, Return, Tab and Space, 11 punctuation keys, 12 function keys
    // and 4 arrows.
    void theTableHoldsSixtySixKeys()
    {
        int keys = 0;
        for (qint64 usage = 0x70000; usage <= 0x7FFFF; ++usage)
            keys += ScreenLookupKeys::keysymForUsage(usage).has_value();
        QCOMPARE(keys, 66);
        // D is 2 and Space is 49 in the system's own key codes. The parameters in
        // systemShortcutClash_data are written with these two numbers.
        QCOMPARE(ScreenLookupKeys::systemKeyCodeForUsage(0x70007), quint16(2));
        QCOMPARE(ScreenLookupKeys::systemKeyCodeForUsage(0x7002C), quint16(49));
    }

    // The names are combined as bits, so order and repeats make no difference. An unknown name
    // adds nothing but does not void the rest: super and shift together give Shift alone. Case
    // matters, so "Control" gives 0.
    void modifierNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<unsigned>("expected");
        using namespace ScreenLookupKeys;
        // The cast is needed because a row value must have exactly the type its column was
        // declared with.
        QTest::newRow("control and alt") << QStringList { u"control"_s, u"alt"_s } << unsigned(Control | Alt);
        QTest::newRow("all four") << QStringList { u"meta"_s, u"shift"_s, u"alt"_s, u"control"_s }
                                  << unsigned(Control | Alt | Shift | Meta);
        QTest::newRow("wrong case") << QStringList { u"Control"_s } << 0u;
        QTest::newRow("unknown name") << QStringList { u"super"_s, u"shift"_s } << unsigned(Shift);
        QTest::newRow("repeated") << QStringList { u"alt"_s, u"alt"_s } << unsigned(Alt);
        QTest::newRow("none") << QStringList {} << 0u;
    }
    void modifierNames()
    {
        QFETCH(QStringList, names);
        QFETCH(unsigned, expected);
        QCOMPARE(ScreenLookupKeys::modifiers(names), expected);
    }

    // The names are compared with literals, so a changed string fails here. Tap key names are
    // matched with case, and a right Shift key is not accepted as one.
    void statusNames()
    {
        QCOMPARE(screenLookupHotKeyStatusName(ScreenLookupHotKeyStatus::Ok), u"ok"_s);
        QCOMPARE(screenLookupHotKeyStatusName(ScreenLookupHotKeyStatus::Conflict), u"conflict"_s);
        QCOMPARE(screenLookupHotKeyStatusName(ScreenLookupHotKeyStatus::Restricted), u"restricted"_s);
        QVERIFY(ScreenLookupModifierTap::isKeyName(u"metaRight"_s));
        QVERIFY(!ScreenLookupModifierTap::isKeyName(u"MetaRight"_s));
        QVERIFY(!ScreenLookupModifierTap::isKeyName(u"shiftRight"_s));
    }

    // A tap needs the key to go down with no other key held, no other key pressed before it comes
    // up, and a release that is soon enough: 400 ms still counts, 410 ms does not. The expected
    // number is the count of taps in the whole event string.
    void tapRule_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("heldWhenArmed");
        QTest::addColumn<int>("taps");
        QTest::newRow("alone, up after 400 ms") << u"+R@0 -R@400"_s << QString() << 1;
        QTest::newRow("alone, up after 410 ms") << u"+R@0 -R@410"_s << QString() << 0;
        QTest::newRow("while Shift is held") << u"+S@0 +R@10 -R@100 -S@120"_s << QString() << 0;
        QTest::newRow("with the left key held") << u"+L@0 +R@10 -R@100 -L@120"_s << QString() << 0;
        // A second key spoils the tap even when it is up again before the release. The state has
        // to remember that press, as a look at what is held at 100 would miss it.
        QTest::newRow("the left key joins") << u"+R@0 +L@10 -L@20 -R@100"_s << QString() << 0;
        QTest::newRow("a letter typed while held") << u"+R@0 +a@10 -a@20 -R@100"_s << QString() << 0;
        QTest::newRow("Shift pressed and released while held")
            << u"+R@0 +S@10 -S@20 -R@100"_s << QString() << 0;
        // What counts is which keys are physically down, not the lock state: Caps Lock is up again
        // at 10, so the tap from 20 to 100 is valid.
        QTest::newRow("Caps Lock switched on before") << u"+C@0 -C@10 +R@20 -R@100"_s << QString() << 1;
        // Auto-repeat sends more presses without a release. They must neither cancel the tap nor
        // add to the count.
        QTest::newRow("auto-repeat of the tap key") << u"+R@0 +R@30 +R@60 -R@100"_s << QString() << 1;
        QTest::newRow("two taps") << u"+R@0 -R@50 +R@100 -R@150"_s << QString() << 2;
        // The cancel lasts only until the tap key is released at 30; the press at 100 starts
        // afresh.
        QTest::newRow("a cancelled tap, then a tap")
            << u"+R@0 +a@10 -a@20 -R@30 +R@100 -R@150"_s << QString() << 1;
        QTest::newRow("the other key of the same name") << u"+T@0 -T@100"_s << QString() << 1;
        // Each code is a tap key when used alone, but pressed together one spoils the tap of the
        // other, so neither release reports one.
        QTest::newRow("both keys of the same name") << u"+R@0 +T@10 -T@20 -R@100"_s << QString() << 0;
        // Shift gets no event here, so only the set given at arming can tell that it is down.
        QTest::newRow("a key held since before arming") << u"+R@10 -R@50"_s << u"S"_s << 0;
        QTest::newRow("that key released first") << u"-S@5 +R@10 -R@50"_s << u"S"_s << 1;
        // A release counts only after a press seen since arming; without one there is no time to
        // measure from.
        QTest::newRow("the tap key held since before arming") << u"-R@50"_s << u"R"_s << 0;
        // 4294967200 is 96 below 2^32, so the release at 104 comes 96 + 104 = 200 ms later in
        // unsigned 32-bit arithmetic, well inside the limit. A subtraction in 64 bits would give a
        // negative duration.
        QTest::newRow("server time wraps") << u"+R@4294967200 -R@104"_s << QString() << 1;
        QTest::newRow("a release without a press") << u"-R@10"_s << QString() << 0;
    }
    void tapRule()
    {
        QFETCH(QString, events);
        QFETCH(QString, heldWhenArmed);
        QFETCH(int, taps);
        QCOMPARE(tapsOf(events, heldWhenArmed), taps);
    }

    // The same press and release, 10 ms apart, would be a tap if the state were armed. Both ways
    // of being disarmed are tried: never armed, and armed and then disarmed.
    void aDisarmedTapSeesNothing()
    {
        ModifierTapState state;
        QVERIFY(!state.keyEvent(true, rightControl, 0));
        QVERIFY(!state.keyEvent(false, rightControl, 10));
        state.arm({ rightControl });
        state.disarm();
        QVERIFY(!state.isArmed());
        QVERIFY(!state.keyEvent(true, rightControl, 0));
        QVERIFY(!state.keyEvent(false, rightControl, 10));
    }

    // The name is the application's, else the process's, else "PID" and the number. There is no
    // holder when the value is missing, not a number, zero or negative, or when it is this
    // process's own pid, which the slot below sets to 1000.
    void secureInputHolder_data()
    {
        QTest::addColumn<QVariant>("sessionPid");
        QTest::addColumn<QString>("applicationName");
        QTest::addColumn<QString>("processName");
        QTest::addColumn<qint64>("expectedPid"); // 0: no holder
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("an application")
            << QVariant(4242) << u"Terminal"_s << u"term"_s << qint64(4242) << u"Terminal"_s;
        QTest::newRow("only a process name")
            << QVariant(4242) << QString() << u"sudo"_s << qint64(4242) << u"sudo"_s;
        QTest::newRow("no name at all")
            << QVariant(qint64(4242)) << QString() << QString() << qint64(4242) << u"PID 4242"_s;
        QTest::newRow("this process")
            << QVariant(1000) << u"Merlowave"_s << QString() << qint64(0) << QString();
        QTest::newRow("zero") << QVariant(0) << u"x"_s << QString() << qint64(0) << QString();
        QTest::newRow("negative") << QVariant(-5) << u"x"_s << QString() << qint64(0) << QString();
        // Text has to be refused by its type: QVariant would turn "4242" into the number 4242 if
        // simply asked for one.
        QTest::newRow("not a number") << QVariant(u"4242"_s) << u"x"_s << QString() << qint64(0) << QString();
        QTest::newRow("no entry") << QVariant() << u"x"_s << QString() << qint64(0) << QString();
    }
    // The lambdas feed the row's values to the probe. Those for the names ignore the pid they are
    // given, so the rows check the choice between the names and not which pid was looked up.
    void secureInputHolder()
    {
        QFETCH(QVariant, sessionPid);
        QFETCH(QString, applicationName);
        QFETCH(QString, processName);
        QFETCH(qint64, expectedPid);
        QFETCH(QString, expectedName);
        Health::Sources sources;
        sources.ownPid = 1000;
        sources.secureInputPid = [sessionPid] { return sessionPid; };
        sources.applicationName = [applicationName](qint64) { return applicationName; };
        sources.processName = [processName](qint64) { return processName; };
        const auto holder = Health(sources).secureInputHolder();
        if (!expectedPid) {
            QVERIFY(!holder);
            return;
        }
        QVERIFY(holder);
        QCOMPARE(holder->pid, expectedPid);
        QCOMPARE(holder->name, expectedName);
    }

    // The user map holds changes by shortcut id on top of built-in defaults, where id 64 is
    // meta+Space. A clash needs an enabled shortcut with the same key and the same modifiers. In
    // the parameters the second number is the key code and the third the modifier mask, with
    // 0x100000 for meta and 0x40000 for control.
    void systemShortcutClash_data()
    {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<bool>("clash");
        const QStringList meta { u"meta"_s };
        const qint64 space = 0x7002C;
        const qint64 d = 0x70007;
        QTest::newRow("defaults: meta+Space") << QVariantMap {} << meta << space << true;
        QTest::newRow("defaults: alt+meta+D")
            << QVariantMap {} << QStringList { u"alt"_s, u"meta"_s } << d << true;
        QTest::newRow("defaults: control+alt+D")
            << QVariantMap {} << QStringList { u"control"_s, u"alt"_s } << d << false;
        QTest::newRow("defaults: bare Space") << QVariantMap {} << QStringList {} << space << false;
        QTest::newRow("the user disabled it")
            << QVariantMap { { u"64"_s, entry(false) } } << meta << space << false;
        // An entry that is there but lacks enabled switches the shortcut off, while no entry at
        // all leaves the default on.
        QTest::newRow("an entry without enabled counts as disabled")
            << QVariantMap { { u"64"_s, QVariantMap {} } } << meta << space << false;
        QTest::newRow("enabled given as a number")
            << QVariantMap { { u"64"_s, entry(1) } } << meta << space << true;
        // QVariant would convert the text "1" to true, so the type has to be checked before the
        // value is read.
        QTest::newRow("enabled given as text is not a number")
            << QVariantMap { { u"64"_s, entry(u"1"_s) } } << meta << space << false;
        // Key code 2 with the meta mask is meta+D. The new keys replace the default ones, so
        // meta+Space becomes free and meta+D is taken.
        const QVariantMap moved { { u"64"_s, entry(true, { 65535, 2, 0x100000 }) } };
        QTest::newRow("moved away from Space") << moved << meta << space << false;
        QTest::newRow("moved onto D") << moved << meta << d << true;
        // An id outside the defaults counts through its own keys: 2 with 0x40000 is control+D.
        QTest::newRow("a new id with its keys")
            << QVariantMap { { u"900"_s, entry(true, { 0, 2, 0x40000 }) } } << QStringList { u"control"_s }
            << d << true;
        // With no keys of its own and no default to fall back on there is nothing to compare, even
        // though the entry is enabled.
        QTest::newRow("a new id without keys is ignored")
            << QVariantMap { { u"900"_s, entry(true) } } << QStringList { u"control"_s } << d << false;
        // One bad value voids the whole list. If the text "2" were converted, the shortcut would
        // move to meta+D and meta+Space would come out free.
        QTest::newRow("keys that are not all numbers keep the default keys")
            << QVariantMap { { u"64"_s, entry(true, { 65535, u"2"_s, 0x100000 }) } } << meta << space << true;
        QTest::newRow("too few parameters keep the default keys")
            << QVariantMap { { u"64"_s, entry(true, { 65535, 2 }) } } << meta << space << true;
        // The two extra bits must be dropped before comparing, or the mask 0x910000 would not
        // equal plain meta.
        QTest::newRow("other mask bits are not compared")
            << QVariantMap { { u"64"_s, entry(true, { 65535, 49, 0x100000 | 0x800000 | 0x10000 }) } } << meta
            << space << true;
        // Unlike an empty map, which disables the shortcut, a value of the wrong type counts as no
        // entry, so the default stays on.
        QTest::newRow("a value that is not a map") << QVariantMap { { u"64"_s, 3 } } << meta << space << true;
        // Escape has no system key code, so there is nothing to look for in the table.
        QTest::newRow("a key that cannot be a hot key") << QVariantMap {} << meta << qint64(0x70029) << false;
    }
    void systemShortcutClash()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QStringList, modifiers);
        QFETCH(qint64, usage);
        QFETCH(bool, clash);
        QCOMPARE(Health(withShortcuts(user)).conflictsWithSystemShortcut(modifiers, usage), clash);
    }

    // A probe built without sources must answer no to both questions, even for meta+Space, which
    // clashes as soon as there is a table, however empty.
    void linuxHasNoHealthSources()
    {
        const Health linuxProbe;
        QVERIFY(!linuxProbe.secureInputHolder());
        QVERIFY(!linuxProbe.conflictsWithSystemShortcut({ u"meta"_s }, 0x7002C));
        // A platform without a shortcut table at all is not the defaults.
        Health::Sources none;
        none.symbolicHotKeys = [] { return std::optional<QVariantMap>(); };
        QVERIFY(!Health(none).conflictsWithSystemShortcut({ u"meta"_s }, 0x7002C));
    }
};

// Starts a QCoreApplication, which opens no display. XStringToKeysym needs no connection either,
// as it only looks up a name.
QTEST_GUILESS_MAIN(TestScreenLookupTriggers)
#include "tst_screen_lookup_triggers.moc"
