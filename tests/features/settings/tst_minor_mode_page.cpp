/*
 * Drives the PIN sheet, minor-mode page and launch prompt controllers over a real MinorModeService
 * and key-value store, with no window. init() builds a new store and service for each test. The
 * service takes its time from m_now, so a lock-out is crossed by raising a number instead of
 * waiting. A page made from services() reports through callbacks that fill m_sweeps and m_toasts.
 * The tests stand in for the sheet: they call activate(), look at the pinRequested signal and
 * answer with pinEntered() or pinDismissed().
 */
#include "features/settings/minor_mode_page_controller.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/storage/key_value_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestMinorModePage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    // Declared after m_store, whose raw pointer it is given, so it is destroyed first.
    std::unique_ptr<MinorModeService> m_minor;
    // Milliseconds, read by both clock functions of the service. init() does not set it back, so a
    // test that moves it moves it for the tests after it too.
    qint64 m_now = 1'800'000'000'000;
    QStringList m_toasts;
    int m_sweeps = 0;

    MinorModePageController::Services services()
    {
        MinorModePageController::Services s;
        s.minorMode = m_minor.get();
        // A QCoro task starts running at the call, so the count is already up when sweep() returns
        // and needs no waiting.
        s.sweep = [this]() -> QCoro::Task<> {
            ++m_sweeps;
            co_return;
        };
        s.toast = [this](const QString &key, int minutes) {
            // A negative number of minutes marks a toast without one and logs the bare key;
            // minorMode.locked with 1 becomes "minorMode.locked|1".
            m_toasts << (minutes >= 0 ? key + u'|' + QString::number(minutes) : key);
        };
        return s;
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_dir.path()));
        // m_dir lives as long as the test object, so a PIN stored by an earlier test would still
        // be there without this.
        m_store->clear();
        m_minor = std::make_unique<MinorModeService>(
            m_store.get(), MinorModeService::Clock { [this] { return m_now; }, [this] { return m_now; } });
        m_minor->onInit();
        m_toasts.clear();
        m_sweeps = 0;
    }

    void pinSheetSteps()
    {
        MinorModePinSheetController sheet(u"minorMode.pin.set"_s, u"minorMode.pin.confirm"_s);
        QSignalSpy accepted(&sheet, &MinorModePinSheetController::accepted);
        QSignalSpy cleared(&sheet, &MinorModePinSheetController::clearField);
        sheet.submit(u"12"_s);
        QCOMPARE(sheet.errorKey(), u"minorMode.pin.invalid"_s);
        QCOMPARE(cleared.size(), 0); // the text stays
        sheet.submit(u" 1234 "_s); // trimmed
        QVERIFY(sheet.confirming());
        QCOMPARE(sheet.titleKey(), u"minorMode.pin.confirm"_s);
        QCOMPARE(sheet.errorKey(), QString());
        sheet.submit(u"4321"_s);
        QCOMPARE(sheet.errorKey(), u"minorMode.pin.mismatch"_s);
        QVERIFY(!sheet.confirming()); // back at the first step
        QCOMPARE(sheet.titleKey(), u"minorMode.pin.set"_s);
        // One clear for the move to the confirm step and one for the mismatch; the too short PIN
        // added none.
        QCOMPARE(cleared.size(), 2);
        sheet.submit(u"5555"_s);
        sheet.submit(u"5555"_s);
        // The first 5555 just moves to the confirm step, so two submits give one accepted signal.
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(accepted.at(0).at(0).toString(), u"5555"_s);

        // An empty second title makes a one-step sheet: the first valid PIN is accepted without a
        // repeat.
        MinorModePinSheetController once(u"minorMode.pin.enter"_s, QString());
        QSignalSpy onceAccepted(&once, &MinorModePinSheetController::accepted);
        once.submit(u"0000"_s);
        QCOMPARE(onceAccepted.size(), 1);
    }

    void switchOnSetsThenAsksForThePin()
    {
        MinorModePageController page(services());
        QSignalSpy asked(&page, &MinorModePageController::pinRequested);
        QSignalSpy enabled(&page, &MinorModePageController::enabledChanged);
        page.activate();
        QCOMPARE(asked.last(), (QVariantList { u"minorMode.pin.set"_s, u"minorMode.pin.confirm"_s }));
        page.pinDismissed(); // nothing happens
        QVERIFY(!page.enabled());
        page.activate();
        page.pinEntered(u"1234"_s);
        QVERIFY(page.enabled());
        QCOMPARE(enabled.size(), 1);
        QCOMPARE(m_sweeps, 1);
        QCOMPARE(m_toasts, QStringList { u"minorMode.enabled.toast"_s });

        page.activate();
        QCOMPARE(asked.last(), (QVariantList { u"minorMode.pin.enter"_s, QString() }));
        page.pinEntered(u"1234"_s);
        QVERIFY(!page.enabled());
        QCOMPARE(m_toasts.last(), u"minorMode.disabled.toast"_s);

        // On again with the stored PIN: asked once, only that PIN.
        page.activate();
        QCOMPARE(asked.last(), (QVariantList { u"minorMode.pin.enter"_s, QString() }));
        page.pinEntered(u"9999"_s);
        QVERIFY(!page.enabled());
        QCOMPARE(m_toasts.last(), u"minorMode.pin.incorrect"_s);
        // Still the one sweep from switching on: neither switching off nor a wrong PIN runs
        // another.
        QCOMPARE(m_sweeps, 1);
    }

    void wrongPinsLockWithoutASheet()
    {
        QVERIFY(m_minor->enableWithPin(u"1234"_s));
        MinorModePageController page(services());
        QSignalSpy asked(&page, &MinorModePageController::pinRequested);
        // Three wrong PINs are reported as incorrect; the fourth starts the lock and its toast
        // carries the minutes left.
        for (int i = 0; i < 4; ++i) {
            page.activate();
            page.pinEntered(u"0000"_s);
        }
        QCOMPARE(m_toasts,
            (QStringList { u"minorMode.pin.incorrect"_s, u"minorMode.pin.incorrect"_s,
                u"minorMode.pin.incorrect"_s, u"minorMode.locked|1"_s }));
        QCOMPARE(asked.size(), 4);
        // 60 s less 29.5 s leaves 30.5 s, which must still show as 1 minute; rounding down would
        // show 0.
        m_now += 29'500; // 30.5 s left
        page.activate();
        QCOMPARE(asked.size(), 4); // no sheet while locked
        QCOMPARE(m_toasts.last(), u"minorMode.locked|1"_s);
        QVERIFY(page.enabled());
    }

    void promptAnswers()
    {
        int opened = 0;
        MinorModePromptController prompt({ m_minor.get(), [&] { ++opened; } });
        prompt.answer(u"later"_s);
        QVERIFY(m_minor->shouldPromptOnLaunch());
        prompt.answer(u"enable"_s);
        QCOMPARE(opened, 1);
        QVERIFY(!m_minor->isEnabled()); // still off until a PIN is entered
        QVERIFY(m_minor->shouldPromptOnLaunch());
        prompt.answer(u"never"_s);
        QVERIFY(!m_minor->shouldPromptOnLaunch());
    }
};

QTEST_GUILESS_MAIN(TestMinorModePage)
#include "tst_minor_mode_page.moc"
