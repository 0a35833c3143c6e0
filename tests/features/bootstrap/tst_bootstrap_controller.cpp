/*
 * Runs the startup redirect against scripted steps that write their names into one list, so a test
 * can compare the exact order and see where the redirect stopped. The script also holds the
 * current route, which the version step and the stack replacement both change and the redirect
 * reads back. The other tests run onboarding and the native-language setting on a real key-value
 * store in a temporary directory, and one test joins both halves by feeding the stored onboarding
 * state into the script. A new logger is installed for each test, and the redirect tests search
 * its records.
 */
#include "features/bootstrap/bootstrap_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "services/language/language_settings_service.h"
#include "services/logger/app_logger.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"

#include <QCoroSignal>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::awaitTask;
using TestSupport::startTask;

namespace {

// Steps that record what ran, in order, with a gate the test opens by hand.
class Script : public QObject {
    Q_OBJECT
public:
    QStringList calls;
    bool pendingDeletion = false;
    bool loginRequired = false;
    bool onboarded = false;
    // The route the version step leaves behind. "/" lets the redirect go on; "/force-upgrade"
    // makes it stop there.
    QString routeAfterVersion = u"/"_s;
    bool holdVersion = false;
    QString route = u"/"_s;

    void release() { Q_EMIT released(); }

    // The lambdas hold a pointer to this script, so it has to outlive the controller that gets
    // them. The tests declare the script first for that reason.
    BootstrapController::Steps steps()
    {
        BootstrapController::Steps s;
        s.markBootstrapStarted = [this] { calls << u"markStarted"_s; };
        s.hasPendingDeletion = [this]() -> QCoro::Task<bool> {
            calls << u"hasPendingDeletion"_s;
            co_return pendingDeletion;
        };
        s.runDeletionFlow = [this]() -> QCoro::Task<> {
            calls << u"deletionFlow"_s;
            co_return;
        };
        s.versionBootstrap = [this]() -> QCoro::Task<> {
            calls << u"version"_s;
            // With holdVersion set the step stays suspended here until release() is called, and
            // the route changes only after that.
            if (holdVersion)
                co_await qCoro(this, &Script::released);
            route = routeAfterVersion;
        };
        s.currentRoute = [this] { return route; };
        s.onboardingCompleted = [this] { return onboarded; };
        s.checkAfterStartup = [this] { calls << u"deletedAccountCheck"_s; };
        // The target becomes part of the entry, as in "replace /home", and also the current route,
        // so a test can check either.
        s.replaceStack = [this](const QString &name) {
            calls << u"replace "_s + name;
            route = name;
        };
        // Reads the flag and clears it in one go, so a request for the login is answered with true
        // once. It adds nothing to calls; tests check the flag itself to see whether it was
        // consumed.
        s.consumeLoginRequired = [this] {
            const bool was = loginRequired;
            loginRequired = false;
            return was;
        };
        s.showLoginRequired = [this] { calls << u"login"_s; };
        s.scheduleConsumeAfterBootstrap = [this] { calls << u"releaseLinks"_s; };
        return s;
    }
Q_SIGNALS:
    void released();
};

// A line counts when the text occurs anywhere in a record, so "Bootstrap redirect" matches both
// the onboarded=true and the onboarded=false line.
bool logged(AppLogger &logger, const QString &line)
{
    for (const auto &r : logger.records())
        if (r.text().contains(line))
            return true;
    return false;
}

} // namespace

class TestBootstrapController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new logger per test keeps a line logged by an earlier test from satisfying logged().
    void init()
    {
        m_logger = std::make_unique<AppLogger>(false);
        m_logger->installAsLogSink();
    }
    void cleanup() { m_logger.reset(); }

    void redirectOrder_data()
    {
        QTest::addColumn<bool>("pendingDeletion");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("loginRequired");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("first start") << false << false << false
                                     << QStringList { u"markStarted"_s, u"hasPendingDeletion"_s, u"version"_s,
                                            u"deletedAccountCheck"_s, u"replace /onboarding"_s,
                                            u"releaseLinks"_s }
                                     << u"Bootstrap redirect onboarded=false"_s;
        // All three flags are set at once: the deletion flow runs between the question and the
        // version check, the target is /home instead of /onboarding, and the login comes last,
        // after the links are released.
        QTest::newRow("later start, deletion resumed, login asked")
            << true << true << true
            << QStringList { u"markStarted"_s, u"hasPendingDeletion"_s, u"deletionFlow"_s, u"version"_s,
                   u"deletedAccountCheck"_s, u"replace /home"_s, u"releaseLinks"_s, u"login"_s }
            << u"Bootstrap redirect onboarded=true"_s;
    }
    void redirectOrder()
    {
        QFETCH(bool, pendingDeletion);
        QFETCH(bool, onboarded);
        QFETCH(bool, loginRequired);
        QFETCH(QStringList, calls);
        QFETCH(QString, logLine);
        Script script;
        script.pendingDeletion = pendingDeletion;
        script.onboarded = onboarded;
        script.loginRequired = loginRequired;
        auto *controller = new BootstrapController(script.steps());
        QVERIFY(awaitTask(controller->run()).done);
        // The login prompt comes after the next frame, once the stack was replaced.
        QTRY_COMPARE(script.calls, calls);
        QVERIFY(logged(*m_logger, logLine));
        QVERIFY(!script.loginRequired);
        // Once per page.
        QVERIFY(awaitTask(controller->run()).done);
        // The second run() on the same controller finishes too but adds no entry, so the list is
        // still that of the first.
        QCOMPARE(script.calls, calls);
        delete controller;
    }

    // The list ends with the version check: no deleted-account check, no stack replacement and no
    // release of links, because the route now belongs to the upgrade page.
    void forcedUpgradeEndsTheRedirect()
    {
        Script script;
        script.routeAfterVersion = u"/force-upgrade"_s;
        script.loginRequired = true;
        BootstrapController controller(script.steps());
        awaitTask(controller.run());
        // Gives a login prompt that was posted for later the chance to run, so the comparison
        // below would catch it.
        QCoreApplication::processEvents();
        QCOMPARE(script.calls, (QStringList { u"markStarted"_s, u"hasPendingDeletion"_s, u"version"_s }));
        QVERIFY(logged(*m_logger, u"Bootstrap intercepted by force upgrade"_s));
        QVERIFY(script.loginRequired); // still set for the next visit
    }

    // The page went away while the version check ran: the redirect ends silently.
    void pageGoneWhileWaiting()
    {
        Script script;
        script.holdVersion = true;
        auto *controller = new BootstrapController(script.steps());
        // Started without waiting, since the run cannot finish while the version step is held.
        auto run = startTask(controller->run());
        QTRY_VERIFY(script.calls.contains(u"version"_s));
        delete controller;
        script.release();
        // The coroutine has to end by itself although its controller is gone. That version is
        // still the last entry shows that no later step was called.
        QTRY_VERIFY(run->done);
        QCOMPARE(script.calls.last(), u"version"_s);
        QVERIFY(!logged(*m_logger, u"Bootstrap redirect"_s));
    }

    // First start -> onboarding -> home; the next start goes straight home.
    void onboardingStoresTheNativeLanguageOnce()
    {
        QTemporaryDir dir;
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        {
            LanguageSettingsService settings(&store, [] { return u"en_GB"_s; });
            Script script;
            // Comes from the real settings. The store is new, so it is false and the redirect goes
            // to /onboarding.
            script.onboarded = settings.onboardingCompleted();
            BootstrapController first(script.steps());
            awaitTask(first.run());
            QCOMPARE(script.route, u"/onboarding"_s);

            int homes = 0;
            // This callback takes the place of the navigation to the home page and counts how
            // often onboarding finishes.
            OnboardingController onboarding(&settings, [&] {
                ++homes;
                script.route = u"/home"_s;
            });
            QCOMPARE(onboarding.selectedNativeLang(), u"zh-Hans"_s); // an English system defaults to Chinese
            onboarding.selectNativeLang(u"ja"_s);
            onboarding.selectNativeLang(u"fr"_s); // not offered: ignored
            QCOMPARE(onboarding.selectedNativeLang(), u"ja"_s);
            // Until complete() runs, the selection lives only in the controller.
            QVERIFY(!store.contains(LanguageSettingsService::nativeLangKey)); // nothing stored yet
            // Two quick taps finish once.
            auto a = startTask(onboarding.complete());
            auto b = startTask(onboarding.complete());
            QTRY_VERIFY(a->done && b->done);
            // Both tasks finish, but the second leads to no second navigation.
            QCOMPARE(homes, 1);
            QCOMPARE(script.route, u"/home"_s);
            // The store reopened below reads the same directory, so the choice has to be on disk
            // by then.
            QVERIFY(store.save());
        }
        KeyValueStore reopened;
        QVERIFY(reopened.open(dir.path()));
        // A Japanese system later changes nothing: the choice is stored.
        LanguageSettingsService settings(&reopened, [] { return u"ja_JP"_s; });
        QCOMPARE(reopened.string(LanguageSettingsService::nativeLangKey), u"ja"_s);
        QVERIFY(settings.onboardingCompleted());
        Script script;
        script.onboarded = settings.onboardingCompleted();
        BootstrapController next(script.steps());
        awaitTask(next.run());
        QCOMPARE(script.route, u"/home"_s);
    }

    void onboardingFailureKeepsThePage()
    {
        QTemporaryDir dir;
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        LanguageSettingsService settings(&store, [] { return u"ja_JP"_s; });
        // The callback that leaves the page throws. The exception comes out through the task as
        // result.error, and submitting is reset on that path as well.
        OnboardingController onboarding(&settings, [] { throw std::runtime_error("navigator gone"); });
        QCOMPARE(onboarding.selectedNativeLang(), u"ja"_s);
        auto result = awaitTask(onboarding.complete());
        QVERIFY(result.error);
        QVERIFY(!onboarding.submitting()); // the button works again
    }

    void nativeLanguage_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("japanese system") << u"ja_JP"_s << QString() << u"ja"_s;
        QTest::newRow("english system") << u"en_US"_s << QString() << u"zh-Hans"_s;
        QTest::newRow("french system") << u"fr_FR"_s << QString() << u"zh-Hans"_s;
        QTest::newRow("stored wins") << u"ja_JP"_s << u"zh-Hans"_s << u"zh-Hans"_s;
        // "en" is not an offered native language, so the stored value is passed over and the
        // Japanese system decides: "ja".
        QTest::newRow("damaged value ignored") << u"ja_JP"_s << u"en"_s << u"ja"_s;
    }
    void nativeLanguage()
    {
        QFETCH(QString, system);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        // An empty column means the key is never written, so those rows test a missing value, not
        // an empty one.
        if (!stored.isEmpty())
            store.setValue(LanguageSettingsService::nativeLangKey, stored);
        LanguageSettingsService settings(&store, [system] { return system; });
        QCOMPARE(settings.nativeLang(), expected);
        // An unsupported choice stores the device default.
        settings.setNativeLang(u"de"_s);
        // This replaces even a valid earlier choice. In the "stored wins" row the store holds
        // zh-Hans, and after the unsupported "de" it holds the default of the Japanese system,
        // "ja".
        QCOMPARE(store.string(LanguageSettingsService::nativeLangKey), settings.deviceDefault());
    }

private:
    std::unique_ptr<AppLogger> m_logger;
};

QTEST_MAIN(TestBootstrapController)
#include "tst_bootstrap_controller.moc"
