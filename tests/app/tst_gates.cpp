/*
 * Checks what the Gates functions answer when the locator is empty, and how the sign-in answers
 * change once a controller is registered. init() attaches a fresh navigator that uses the app's
 * own route builder, so the login gate opens its page there. The test then plays the user by
 * popping that page, and the popped value decides the gate's result. cleanup() undoes this in
 * reverse, detaching the navigator before destroying it.
 */
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "support/signed_in_auth.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QJSEngine>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// The app's checks when their services are not there: the answers every caller relies on.
class TestGates : public QObject {
    Q_OBJECT

    std::unique_ptr<Navigator> m_root;
    std::unique_ptr<WindowMetrics> m_metrics;

private Q_SLOTS:
    void init()
    {
        ServiceLocator::instance().resetForTests();
        m_root = std::make_unique<Navigator>(u"root"_s);
        m_root->setRouteGenerator(&AppPages::build);
        m_metrics = std::make_unique<WindowMetrics>();
        AppNav::attachRoot(m_root.get(), m_metrics.get());
        m_root->pushNamed(u"/"_s);
    }
    void cleanup()
    {
        // attachRoot() was given raw pointers, so they are withdrawn while the navigator and the
        // metrics still exist.
        AppNav::detachRootForTests();
        m_root.reset();
        ServiceLocator::instance().resetForTests();
    }

    // No auth controller is no session: the gate opens the sign-in page and its answer decides.
    void requireLoginWithoutAuthOpensTheSignInPage_data()
    {
        QTest::addColumn<QVariant>("pageAnswer");
        QTest::addColumn<bool>("passed");
        QTest::newRow("signed in on the page") << QVariant(true) << true;
        QTest::newRow("closed") << QVariant() << false;
        QTest::newRow("answered false") << QVariant(false) << false;
        // Only a real bool passes. QVariant would convert the text "true" to true, so a plain
        // toBool() in the gate would fail this row.
        QTest::newRow("not a bool") << QVariant(u"true"_s) << false;
    }
    void requireLoginWithoutAuthOpensTheSignInPage()
    {
        QFETCH(QVariant, pageAnswer);
        QFETCH(bool, passed);
        QVERIFY(!Gates::signedIn());
        // Started but not awaited: the gate can finish only after this function pops the page, so
        // waiting here would block.
        auto run = TestSupport::startTask(Gates::requireLogin());
        QTRY_COMPARE(m_root->top() ? m_root->top()->name() : QString(), u"/login"_s);
        QVERIFY(!run->done);
        QVERIFY(m_root->pop(pageAnswer));
        // The popped route's deletion may come first (a nested wait flushes deferred deletes):
        // the answer still arrives.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(run->done);
        // A page closed without an answer must give a definite false, not an empty optional.
        QCOMPARE(run->value, std::optional<bool>(passed));
    }

    // Who is signed in follows the registered controller's session.
    void signedInAndUserId()
    {
        QVERIFY(!Gates::signedIn());
        QVERIFY(Gates::currentUserId().isEmpty());
        SignedInAuth auth(u"alice"_s);
        QVERIFY(Gates::signedIn());
        QCOMPARE(Gates::currentUserId(), u"alice"_s);
        // The controller is still registered here, so this covers a controller without a session;
        // the first checks covered no controller at all.
        auth.signOut();
        QVERIFY(!Gates::signedIn());
        QVERIFY(Gates::currentUserId().isEmpty());
    }

    void withoutServices()
    {
        QVERIFY(!Gates::minorMode());
        const Translator t = Gates::translator();
        // Without a localization service the key itself is the text, and the locale is US English.
        QCOMPARE(t(u"some.key"_s), u"some.key"_s);
        QCOMPARE(t.currentLocale(), QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void unwrapGivesPlainValues()
    {
        QJSEngine engine;
        const QJSValue object = engine.evaluate(u"({showId: 's1', n: 2})"_s);
        const QVariant plain = Gates::unwrap(QVariant::fromValue(object));
        // The type is checked as well as the content: the result must be a plain map and no longer
        // a script value.
        QCOMPARE(plain.metaType(), QMetaType::fromType<QVariantMap>());
        QCOMPARE(plain.toMap().value(u"showId"_s).toString(), u"s1"_s);
        // Values that did not come from the script engine must come back equal to what went in.
        QCOMPARE(Gates::unwrap(QVariant(u"s2"_s)), QVariant(u"s2"_s));
        QCOMPARE(Gates::unwrap(QVariant(7)), QVariant(7));
    }
};

QTEST_GUILESS_MAIN(TestGates)
#include "tst_gates.moc"
