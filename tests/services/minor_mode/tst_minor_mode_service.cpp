/*
 * Drives the switch for minor mode and its PIN lock-out against a real key-value store and two
 * hand-moved clocks. Services are built through make, which shares one store, so a second service
 * in the same test sees what the first saved, as a new run of the app would. Wrong PINs raise a
 * stored count, and from the fourth on each one also starts a lock. Moving both clocks stands for
 * time passing, moving only the wall clock stands for a changed system time, and setting the
 * monotonic clock to zero stands for a restart.
 */
#include "services/minor_mode/minor_mode_service.h"
#include "services/storage/key_value_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Status = MinorModeDisableAttemptStatus;

// Lets the enum be a column type in addColumn and QFETCH. The macro has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Status)

namespace {
constexpr qint64 startMs = 1'800'000'000'000;
} // namespace

class TestMinorModeService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory, so it is destroyed first and the store is gone before its
    // files are removed.
    std::unique_ptr<KeyValueStore> m_store;
    // Wall time in milliseconds since the epoch, the scale of the stored lock end; m_mono below
    // counts only within one run.
    qint64 m_wall = startMs;
    qint64 m_mono = 0;

    // The service borrows the store and reads the clocks through this object, so a returned
    // service must not be used after init has replaced the store.
    std::unique_ptr<MinorModeService> make()
    {
        auto s = std::make_unique<MinorModeService>(
            m_store.get(), MinorModeService::Clock { [this] { return m_wall; }, [this] { return m_mono; } });
        s->onInit();
        return s;
    }
    // Moves both clocks together, as real waiting does. Tests that need them to disagree change
    // m_wall directly.
    void advance(qint64 ms)
    {
        m_wall += ms;
        m_mono += ms;
    }
    // A fresh run: the monotonic clock starts again.
    void restart() { m_mono = 0; }

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer destroys the previous store before the new one opens the same
        // directory. The directory lasts for the whole class, so clear is what removes the last
        // test's values.
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_dir.path()));
        m_store->clear();
        m_wall = startMs;
        m_mono = 0;
    }

    // A PIN is exactly four ASCII digits, taken as it is.
    void pinRules_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("valid");
        QTest::newRow("four digits") << u"0427"_s << true;
        QTest::newRow("repeated") << u"0000"_s << true;
        QTest::newRow("three") << u"123"_s << false;
        QTest::newRow("five") << u"12345"_s << false;
        // Four characters long but only three digits, so checking the length alone would let it
        // through.
        QTest::newRow("leading space") << u" 123"_s << false;
        QTest::newRow("untrimmed") << u" 1234"_s << false;
        QTest::newRow("letters") << u"12a4"_s << false;
        // Unicode counts these as digits, as QChar::isDigit does, so the rule has to compare
        // against 0 to 9 instead.
        QTest::newRow("arabic-indic digits") << u"\u0661\u0662\u0663\u0664"_s << false;
        QTest::newRow("full-width digits") << u"\uFF11\uFF12\uFF13\uFF14"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void pinRules()
    {
        QFETCH(QString, pin);
        QFETCH(bool, valid);
        QCOMPARE(MinorModeService::isValidPin(pin), valid);
        auto s = make();
        // The switch applies the same rule itself: a rejected PIN returns false and leaves the
        // mode off.
        QCOMPARE(s->enableWithPin(pin), valid);
        QCOMPARE(s->isEnabled(), valid);
    }

    void pinIsStoredAsLowercaseSha256()
    {
        auto s = make();
        QVERIFY(s->enableWithPin(u"1234"_s));
        // The stored form is fixed: 64 lowercase hex digits. A change of hash, encoding or case
        // would make PINs that users have already set stop matching.
        QCOMPARE(m_store->string(MinorModeService::pinHashKey),
            u"03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"_s);
        QVERIFY(s->hasPin());
    }

    void lifecycleKeepsTheFirstPin()
    {
        auto s = make();
        QSignalSpy enabled(s.get(), &MinorModeService::isEnabledChanged);
        QVERIFY(s->enableWithPin(u"1234"_s));
        QCOMPARE(s->disableWithPin(u"1234"_s).status, Status::success);
        QVERIFY(!s->isEnabled());
        QVERIFY(s->hasPin()); // stays after switching off
        QVERIFY(!s->enableWithPin(u"9999"_s)); // only the first PIN
        QVERIFY(s->enableWithPin(u"1234"_s));
        // On, off and on again give three signals; the refused 9999 in between gives none.
        QCOMPARE(enabled.size(), 3);
        // A new run reads the same state.
        auto again = make();
        QVERIFY(again->isEnabled());
        QVERIFY(again->hasPin());
    }

    void storedStateIsReadForgivingly_data()
    {
        QTest::addColumn<QJsonValue>("enabled");
        QTest::addColumn<QJsonValue>("hash");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("hasPin");
        const QJsonValue hash(MinorModeService::hashPin(u"1234"_s));
        QTest::newRow("on with pin") << QJsonValue(true) << hash << true << true;
        // A null hash stands for a missing key. Without a PIN the mode could not be switched off
        // again, so the stored true is ignored.
        QTest::newRow("on without pin") << QJsonValue(true) << QJsonValue() << false << false;
        QTest::newRow("on with blank hash") << QJsonValue(true) << QJsonValue(u"   "_s) << false << false;
        // Only a JSON boolean switches the mode on; text or a number reads as off, while the PIN
        // is kept.
        QTest::newRow("text true") << QJsonValue(u"true"_s) << hash << false << true;
        QTest::newRow("number 1") << QJsonValue(1) << hash << false << true;
        // Spaces and newlines around the hash are trimmed before use, and a blank one therefore
        // counts as no PIN.
        QTest::newRow("padded hash") << QJsonValue(true) << QJsonValue(u"  "_s + hash.toString() + u"\n"_s)
                                     << true << true;
    }
    void storedStateIsReadForgivingly()
    {
        QFETCH(QJsonValue, enabled);
        QFETCH(QJsonValue, hash);
        QFETCH(bool, on);
        QFETCH(bool, hasPin);
        // Written before the service exists, so that it meets the values the way a new run would.
        m_store->setValue(MinorModeService::enabledKey, enabled);
        if (!hash.isUndefined() && !hash.isNull())
            m_store->setValue(MinorModeService::pinHashKey, hash);
        auto s = make();
        QCOMPARE(s->isEnabled(), on);
        QCOMPARE(s->hasPin(), hasPin);
        if (hasPin)
            QCOMPARE(s->disableWithPin(u"1234"_s).status, Status::success);
    }

    // Each wrong PIN, waiting between them as the row says.
    void lockoutLadder_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<Status>("status");
        QTest::addColumn<int>("lockSeconds");
        QTest::newRow("1") << 1 << Status::incorrect << 0;
        QTest::newRow("2") << 2 << Status::incorrect << 0;
        QTest::newRow("3") << 3 << Status::incorrect << 0;
        // Three wrong PINs are free; the fourth is the first to lock, for a minute.
        QTest::newRow("4") << 4 << Status::locked << 60;
        QTest::newRow("5") << 5 << Status::locked << 300;
        QTest::newRow("6") << 6 << Status::locked << 900;
        QTest::newRow("7") << 7 << Status::locked << 3600;
        // The ladder ends at an hour: further failures still count but do not lock for longer.
        QTest::newRow("9") << 9 << Status::locked << 3600;
    }
    void lockoutLadder()
    {
        QFETCH(int, failure);
        QFETCH(Status, status);
        QFETCH(int, lockSeconds);
        auto s = make();
        QVERIFY(s->enableWithPin(u"1234"_s));
        MinorModeDisableAttemptResult r;
        for (int i = 1; i <= failure; ++i) {
            // Wait out the lock-out of the previous failure: the count survives it.
            advance(qint64(MinorModeService::lockoutSecondsFor(i - 1)) * 1000 + 1);
            // Checked before each try, because an attempt made during a lock would not count and
            // the loop would fall short of its number.
            QCOMPARE(s->readDisableAttemptState().status, Status::ready);
            r = s->disableWithPin(u"0000"_s);
        }
        QCOMPARE(r.status, status);
        QCOMPARE(r.failedAttempts, failure);
        // Numbers are stored as doubles, which hold this count and the millisecond times below
        // exactly.
        QCOMPARE(m_store->number(MinorModeService::attemptsKey), double(failure));
        if (lockSeconds == 0) {
            QVERIFY(!r.lockedUntilMs);
            QVERIFY(!m_store->contains(MinorModeService::lockedUntilKey));
            return;
        }
        // The lock runs from the moment of the wrong PIN. For the fifth failure the end is m_wall
        // plus 300,000.
        QCOMPARE(*r.lockedUntilMs, m_wall + lockSeconds * 1000LL);
        QCOMPARE(r.lockedUntil()->toMSecsSinceEpoch(), *r.lockedUntilMs);
        QCOMPARE(qint64(m_store->number(MinorModeService::lockedUntilKey)), *r.lockedUntilMs);
        // A locked attempt, right or wrong, is neither checked nor counted.
        advance(lockSeconds * 1000LL - 1);
        // One millisecond before the end the lock still holds, and the right PIN must not get
        // through either.
        for (const QString &pin : { u"0000"_s, u"1234"_s }) {
            const auto locked = s->disableWithPin(pin);
            QCOMPARE(locked.status, Status::locked);
            QCOMPARE(locked.failedAttempts, failure);
        }
        QVERIFY(s->isEnabled());
        // The end itself is outside the lock: when the clock reaches it, the next attempt is open.
        advance(1);
        const auto ready = s->readDisableAttemptState();
        QCOMPARE(ready.status, Status::ready);
        QCOMPARE(ready.failedAttempts, failure);
        QVERIFY(!m_store->contains(MinorModeService::lockedUntilKey)); // the past end is removed
        QCOMPARE(s->disableWithPin(u"1234"_s).status, Status::success);
        // Only success clears the count here; waiting out the lock left it as it was.
        QCOMPARE(s->readDisableAttemptState().failedAttempts, 0);
    }

    void noStoredPinCountsAFailure()
    {
        auto s = make();
        // With no PIN stored nothing can match, so the attempt takes the same path as a wrong PIN.
        const auto r = s->disableWithPin(u"1234"_s);
        QCOMPARE(r.status, Status::incorrect);
        QCOMPARE(r.failedAttempts, 1);
        QCOMPARE(s->disableWithPin(u"12"_s).failedAttempts, 2); // an invalid PIN counts too
    }

    void switchingOnClearsAPendingLockout()
    {
        auto s = make();
        QVERIFY(s->enableWithPin(u"1234"_s));
        // No waiting is needed between the tries, since the first three do not lock; the fourth
        // does.
        for (int i = 0; i < 4; ++i)
            s->disableWithPin(u"0000"_s);
        QCOMPARE(s->readDisableAttemptState().status, Status::locked);
        // The mode is still on here, so this call changes no state except the failures: the right
        // PIN clears them even during a lock.
        QVERIFY(s->enableWithPin(u"1234"_s));
        const auto r = s->readDisableAttemptState();
        QCOMPARE(r.status, Status::ready);
        QCOMPARE(r.failedAttempts, 0);
        QVERIFY(!m_store->contains(MinorModeService::lockedUntilKey));
        // The last failure must go as well, because a lock can be worked out from it when the
        // stored end is missing.
        QVERIFY(!m_store->contains(MinorModeService::lastFailureKey));
    }

    // Neither the clock nor an edited file shortens or stretches a lock-out.
    void tamperingDoesNotEndALockout()
    {
        auto s = make();
        QVERIFY(s->enableWithPin(u"1234"_s));
        // Waiting 61 seconds outlasts the one-minute lock of the fourth failure, so the fifth try
        // is counted and locks for 300 seconds.
        for (int i = 0; i < 5; ++i) {
            advance(61'000);
            s->disableWithPin(u"0000"_s);
        }
        const qint64 end = m_wall + 300'000;
        QCOMPARE(*s->readDisableAttemptState().lockedUntilMs, end);

        // Clock moved forward past the end within the run: still locked for the time left.
        advance(10'000);
        // Only the wall clock jumps. The monotonic clock shows that 10 of the 300 seconds have
        // passed, so 290 remain, and the reported end is moved to fit the new wall time.
        m_wall += 3'600'000;
        auto r = s->disableWithPin(u"1234"_s);
        QCOMPARE(r.status, Status::locked);
        QCOMPARE(*r.lockedUntilMs, m_wall + 290'000);
        m_wall -= 3'600'000;

        // The stored end edited away, then read by a new run: the last failure still decides.
        m_store->setValue(MinorModeService::lockedUntilKey, 0);
        // The new service has no running time to go by and must rely on the stored values and the
        // wall clock.
        restart();
        auto fresh = make();
        r = fresh->readDisableAttemptState();
        QCOMPARE(r.status, Status::locked);
        // The last failure plus its 300-second step gives the same end as before the edit.
        QCOMPARE(*r.lockedUntilMs, end);

        // Clock moved back by a day: the end far ahead counts as now plus the step.
        m_wall -= 86'400'000;
        r = fresh->readDisableAttemptState();
        QCOMPARE(r.status, Status::locked);
        // The lock is held to at most one full step from now. Without that limit, setting the
        // clock back a day would add a day to the wait.
        QCOMPARE(*r.lockedUntilMs, m_wall + 300'000);
        QCOMPARE(MinorModeService::lockoutMinutes(r.lockedUntilMs, m_wall), 5);

        // An end edited a year ahead is held to the step as well.
        m_store->setValue(MinorModeService::lockedUntilKey, double(m_wall + 365LL * 86'400'000));
        QCOMPARE(*fresh->readDisableAttemptState().lockedUntilMs, m_wall + 300'000);

        // Waiting it out still works.
        advance(300'000);
        QCOMPARE(fresh->readDisableAttemptState().status, Status::ready);
        QCOMPARE(fresh->disableWithPin(u"1234"_s).status, Status::success);
    }

    void storedEndWithoutFailuresDoesNotLock()
    {
        // Two failures carry no lock on the ladder, so this end, nearly three hours ahead, has
        // nothing to back it and is ignored.
        m_store->setValue(MinorModeService::lockedUntilKey, double(m_wall + 10'000'000));
        m_store->setValue(MinorModeService::attemptsKey, u"2"_s); // a count as text is read
        auto s = make();
        const auto r = s->readDisableAttemptState();
        QCOMPARE(r.status, Status::ready);
        QCOMPARE(r.failedAttempts, 2);
    }

    // Minutes are rounded up and kept within 1 to 60: 61 seconds give 2, 59 minutes and 1 second
    // give 60, two hours are held at 60, and a past end still gives 1.
    void toastMinutes_data()
    {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<int>("minutes");
        QTest::newRow("30.5 s") << qint64(30'500) << 1;
        QTest::newRow("0.4 s") << qint64(400) << 1;
        QTest::newRow("60 s") << qint64(60'000) << 1;
        QTest::newRow("61 s") << qint64(61'000) << 2;
        QTest::newRow("59 min 1 s") << qint64(3'541'000) << 60;
        QTest::newRow("2 h") << qint64(7'200'000) << 60;
        QTest::newRow("past") << qint64(-5'000) << 1;
    }
    void toastMinutes()
    {
        QFETCH(qint64, leftMs);
        QFETCH(int, minutes);
        QCOMPARE(MinorModeService::lockoutMinutes(startMs + leftMs, startMs), minutes);
        // A missing end gives the lowest value as well, so the text never says zero minutes.
        QCOMPARE(MinorModeService::lockoutMinutes(std::nullopt, startMs), 1);
    }

    void promptSuppression()
    {
        auto s = make();
        QVERIFY(s->shouldPromptOnLaunch());
        QVERIFY(s->enableWithPin(u"1234"_s));
        QVERIFY(!s->shouldPromptOnLaunch()); // on: no prompt
        QCOMPARE(s->disableWithPin(u"1234"_s).status, Status::success);
        QVERIFY(s->shouldPromptOnLaunch());
        QSignalSpy spy(s.get(), &MinorModeService::isPromptSuppressedChanged);
        s->setPromptSuppressed();
        QCOMPARE(spy.size(), 1);
        // The mode is off at this point, so the suppression alone is what hides the prompt.
        QVERIFY(!s->shouldPromptOnLaunch());
        QVERIFY(!make()->shouldPromptOnLaunch()); // for good
    }
};

QTEST_GUILESS_MAIN(TestMinorModeService)
#include "tst_minor_mode_service.moc"
