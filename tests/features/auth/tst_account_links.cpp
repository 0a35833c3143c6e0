// The account links section's and the phone link page's rules over scripted services.
#include "auth_client/auth_exception.h"
#include "features/auth/account_links_controller.h"
#include "features/auth/phone_link_controller.h"
#include "services/auth/auth_service.h"
#include "task_wait.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

// Both id fields get the same value, so the expected unlink argument, such as "apple-id", does not
// depend on which of them is used.
UserIdentity identity(const QString &id, const QString &provider)
{
    UserIdentity i;
    i.id = id;
    i.identityId = id;
    i.provider = provider;
    return i;
}

// "phone" / "confirmed-phone" / a provider name per element.
User userWith(const QStringList &parts)
{
    // Identities keep the order of `parts`, while a phone is stored on the user itself, wherever
    // it appears in the list. Only "confirmed-phone" sets the confirmation time, and that is what
    // makes a phone count as a sign-in method.
    User u;
    u.id = u"u1"_s;
    QList<UserIdentity> ids;
    for (const QString &p : parts) {
        if (p == u"phone") {
            u.phone = u"+8613800138000"_s;
        } else if (p == u"confirmed-phone") {
            u.phone = u"+8613800138000"_s;
            u.phoneConfirmedAt = u"2026-01-01T00:00:00Z"_s;
        } else {
            ids << identity(p + u"-id"_s, p);
        }
    }
    u.identities = ids;
    return u;
}

// A real wait, so the section is seen busy in between.
QCoro::Task<> ready()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

} // namespace

// Each test scripts the services through the members below, lets a controller run against them,
// and compares what was recorded. The controllers are locals of the tests; the recordings belong
// to this one object, so init() has to clear them between rows.
class TestAccountLinks : public QObject {
    Q_OBJECT

    // What the section's services saw and answer.
    User m_user;
    // When set, the refresh waits as usual and then throws this, so the failure arrives
    // asynchronously.
    std::optional<std::exception_ptr> m_refreshError;
    int m_refreshes = 0;
    // Thrown by authenticate after its wait; empty means that the sign-in with the provider goes
    // through.
    std::optional<std::exception_ptr> m_authError;
    // One entry per authenticate call, holding its link option. The size therefore also tells how
    // many attempts got through.
    QList<bool> m_linkModes;
    QStringList m_unlinked;
    ProviderRevocationResult m_revocation;
    // One entry per dialog, with the providers joined by commas.
    QStringList m_revocationsShown;
    bool m_confirmAnswer = true;
    QStringList m_questions;
    QStringList m_conflicts;
    QStringList m_notices;
    int m_phonePagesOpened = 0;

    // Wires a controller to the scripted services. Each call is recorded before its wait and
    // answered after it, so the counters show started calls, including those that fail later, and
    // the answer is the one set when the wait ends.
    std::unique_ptr<AccountLinksController> make()
    {
        AccountLinksController::Services s;
        s.refreshUser = [this]() -> QCoro::Task<User> {
            ++m_refreshes;
            co_await ready();
            if (m_refreshError)
                std::rethrow_exception(*m_refreshError);
            // Read after the wait, so a test can swap m_user to change what the next refresh
            // brings.
            co_return m_user;
        };
        s.authenticate
            = [this](OAuthProvider, std::function<bool()> active, SocialAuthOptions o) -> QCoro::Task<bool> {
            m_linkModes << o.link;
            co_await ready();
            if (m_authError)
                std::rethrow_exception(*m_authError);
            // The result is the caller's own check, asked after the wait, so an attempt that is no
            // longer wanted reports false.
            co_return active();
        };
        s.unlink = [this](QString id) -> QCoro::Task<ProviderRevocationResult> {
            m_unlinked << id;
            co_await ready();
            co_return m_revocation;
        };
        // The production mapping rather than a script, so the link and phone tests also cover
        // which error code leads to which text key.
        s.errorKey = &SocialAuthService::socialAuthErrorKey;
        s.confirmUnlink = [this](QString message) -> QCoro::Task<bool> {
            m_questions << message;
            co_await ready();
            co_return m_confirmAnswer;
        };
        s.conflictDialog = [this](QString provider) -> QCoro::Task<> {
            m_conflicts << provider;
            co_await ready();
        };
        s.revocationDialog = [this](ProviderRevocationResult r) -> QCoro::Task<> {
            m_revocationsShown << r.providers().join(u","_s);
            co_await ready();
        };
        s.notice = [this](const QString &key) { m_notices << key; };
        s.openPhoneLink = [this]() -> QCoro::Task<> {
            ++m_phonePagesOpened;
            co_await ready();
        };
        // Keys as texts, but the phone's label so the joined list is readable.
        s.translate.lookup = [](const QString &key, const QVariantMap &) {
            if (key == u"profile.phone")
                return u"Phone"_s;
            if (key == u"auth.social.wechat")
                return u"WeChat"_s;
            // The arguments are ignored here and the placeholder is returned as it is, so the
            // method names the tests expect in the question are filled in after this lookup.
            if (key == u"auth.social.unlinkConfirm")
                return u"You can still sign in with: @methods. Continue?"_s;
            return key;
        };
        return std::make_unique<AccountLinksController>(std::move(s));
    }

    // Opens the section and waits for the user.
    std::unique_ptr<AccountLinksController> opened()
    {
        // Opening the section is what starts the refresh. If the user does not arrive within 2 s
        // this only warns and still returns the controller, leaving the failure to the caller's
        // own checks.
        auto c = make();
        c->toggle();
        if (!QTest::qWaitFor([&] { return c->loaded(); }, 2000))
            qWarning("section did not load");
        return c;
    }

    // Returns an empty map when no row has the provider; reading a key from it then gives an
    // invalid QVariant.
    static QVariantMap rowOf(AccountLinksController *c, const QString &provider)
    {
        for (const QVariant &v : c->rows())
            if (v.toMap().value(u"provider"_s) == provider)
                return v.toMap();
        return {};
    }

private Q_SLOTS:
    // Runs before each data row. The starting user has WeChat alone and no phone, so linking Apple
    // is possible but unlinking WeChat is refused.
    void init()
    {
        m_user = userWith({ u"wechat"_s });
        m_refreshError.reset();
        m_refreshes = 0;
        m_authError.reset();
        m_linkModes.clear();
        m_unlinked.clear();
        m_revocation = {};
        m_revocationsShown.clear();
        m_confirmAnswer = true;
        m_questions.clear();
        m_conflicts.clear();
        m_notices.clear();
        m_phonePagesOpened = 0;
    }

    // Three toggles open, fold and reopen the section, and the refresh count goes 0, 1, 1, 2.
    // Folding neither reloads nor drops the user.
    void foldingRefreshesAndKeepsState()
    {
        auto c = make();
        QVERIFY(!c->expanded());
        QVERIFY(!c->loaded());
        QCOMPARE(m_refreshes, 0); // folded: nothing loaded
        c->toggle();
        QTRY_VERIFY(c->loaded());
        QCOMPARE(m_refreshes, 1);
        // A row exists for each provider on offer, linked or not: one identity still gives three
        // rows.
        QCOMPARE(c->rows().size(), 3);
        QCOMPARE(rowOf(c.get(), u"wechat"_s).value(u"linked"_s), true);
        QCOMPARE(rowOf(c.get(), u"apple"_s).value(u"linked"_s), false);
        c->toggle();
        QVERIFY(!c->expanded());
        QVERIFY(c->loaded()); // the user stays while folded
        c->toggle();
        QTRY_COMPARE(m_refreshes, 2); // every opening refreshes
    }

    // The exception carries no error code, so it maps to the general failure text. The section
    // stays unloaded until refresh() succeeds, which must also clear the error.
    void loadFailureShowsRetry()
    {
        m_refreshError = std::make_exception_ptr(AuthException(u"down"_s));
        auto c = make();
        c->toggle();
        QTRY_COMPARE(c->errorKey(), u"auth.social.failed"_s);
        QVERIFY(!c->loaded());
        m_refreshError.reset();
        c->refresh();
        QTRY_VERIFY(c->loaded());
        QVERIFY(c->errorKey().isEmpty());
    }

    // The ending is the last four characters, or the whole string when it has no more than four:
    // "12345" gives "2345", while "123" stays "123".
    void phoneRow_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("digits");
        QTest::newRow("eleven digits") << u"+8613800138000"_s << u"8000"_s;
        QTest::newRow("three characters, whole") << u"123"_s << u"123"_s;
        QTest::newRow("four characters, whole") << u"1234"_s << u"1234"_s;
        QTest::newRow("five characters") << u"12345"_s << u"2345"_s;
    }
    void phoneRow()
    {
        QFETCH(QString, phone);
        QFETCH(QString, digits);
        QCOMPARE(AccountLinksController::phoneEnding(phone), digits);
    }

    // The question lists what remains once the chosen provider is gone; when nothing remains, the
    // unlink is refused. A phone counts only if confirmed and comes first. With google, apple,
    // wechat and a confirmed phone, removing wechat leaves Phone / Google / Apple.
    void unlink_data()
    {
        QTest::addColumn<QStringList>("user");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("question"); // empty: refused before asking
        QTest::newRow("wechat only, no phone: keep a method")
            << QStringList { u"wechat"_s } << u"wechat"_s << QString();
        QTest::newRow("unconfirmed phone does not count")
            << QStringList { u"phone"_s, u"apple"_s } << u"apple"_s << QString();
        QTest::newRow("confirmed phone and apple: the phone alone") << QStringList { u"confirmed-phone"_s,
            u"apple"_s } << u"apple"_s << u"You can still sign in with: Phone. Continue?"_s;
        QTest::newRow("unconfirmed phone, google and wechat: wechat only") << QStringList { u"phone"_s,
            u"google"_s, u"wechat"_s } << u"google"_s << u"You can still sign in with: WeChat. Continue?"_s;
        QTest::newRow("phone first, then the identities in their order")
            << QStringList { u"google"_s, u"apple"_s, u"wechat"_s, u"confirmed-phone"_s } << u"wechat"_s
            << u"You can still sign in with: Phone / Google / Apple. Continue?"_s;
    }
    // runChange() turns into an unlink because the provider is among the user's identities. The
    // order under test is method check, question, unlink, revocation dialog, refresh.
    void unlink()
    {
        QFETCH(QStringList, user);
        QFETCH(QString, provider);
        QFETCH(QString, question);
        m_user = userWith(user);
        // Set for every row, so the dialog is expected after unlinking Google or WeChat too: it
        // follows the service's result, not the provider that was removed.
        m_revocation.appleManualRevokeRequired = true;
        auto c = opened();
        // Opening has already refreshed once, so later counts are compared with this baseline.
        const int refreshes = m_refreshes;
        const OAuthProvider p = provider == u"wechat" ? OAuthProvider::wechat
            : provider == u"apple"                    ? OAuthProvider::apple
                                                      : OAuthProvider::google;
        TestSupport::waitTask(c->runChange(p));
        QVERIFY(!c->busy());
        if (question.isEmpty()) {
            // A refusal leaves just the notice: no question, no service call and no refresh.
            QCOMPARE(m_notices, QStringList { u"auth.social.keepMethod"_s });
            QVERIFY(m_questions.isEmpty());
            QVERIFY(m_unlinked.isEmpty());
            QCOMPARE(m_refreshes, refreshes);
            return;
        }
        QCOMPARE(m_questions, QStringList { question });
        QCOMPARE(m_unlinked, QStringList { provider + u"-id"_s });
        QCOMPARE(m_revocationsShown, QStringList { u"Apple"_s });
        QCOMPARE(m_refreshes, refreshes + 1);
    }

    void cancelledUnlinkSendsNothing()
    {
        // The confirmed phone remains as a method, so the unlink gets as far as the question,
        // which is then answered with no.
        m_user = userWith({ u"confirmed-phone"_s, u"apple"_s });
        m_confirmAnswer = false;
        auto c = opened();
        const int refreshes = m_refreshes;
        TestSupport::waitTask(c->runChange(OAuthProvider::apple));
        QCOMPARE(m_questions.size(), 1);
        QVERIFY(m_unlinked.isEmpty());
        QVERIFY(m_revocationsShown.isEmpty());
        QCOMPARE(m_refreshes, refreshes);
        QVERIFY(!c->busy());
    }

    // An identity owned by another account gets its own dialog and no notice; a browser timeout
    // has its own text; other codes fall back to the general failure. Only a successful link
    // refreshes the user.
    void link_data()
    {
        QTest::addColumn<QString>("errorCode"); // empty: no error
        QTest::addColumn<QString>("conflict");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("linked") << QString() << QString() << QString() << true;
        QTest::newRow("belongs to another account: the conflict dialog, no refresh")
            << u"identity_already_exists"_s << u"Apple"_s << QString() << false;
        QTest::newRow("timed out") << u"browser_auth_timeout"_s << QString() << u"auth.browser.timeout"_s
                                   << false;
        QTest::newRow("other") << u"bad_oauth_state"_s << QString() << u"auth.social.failed"_s << false;
    }
    // The starting user has no Apple identity, so the same runChange() that unlinks elsewhere
    // links here, and authenticate must be called with the link option set.
    void link()
    {
        QFETCH(QString, errorCode);
        QFETCH(QString, conflict);
        QFETCH(QString, notice);
        QFETCH(bool, refreshed);
        // The code is the third argument; the message "x" must not influence which dialog or
        // notice appears.
        if (!errorCode.isEmpty())
            m_authError = std::make_exception_ptr(AuthException(u"x"_s, std::nullopt, errorCode));
        auto c = opened();
        const int refreshes = m_refreshes;
        const QVariantList rowsBefore = c->rows();
        QSignalSpy busy(c.get(), &AccountLinksController::busyChanged);
        TestSupport::waitTask(c->runChange(OAuthProvider::apple));
        QCOMPARE(m_linkModes, QList<bool> { true });
        QCOMPARE(m_conflicts, conflict.isEmpty() ? QStringList() : QStringList { conflict });
        QCOMPARE(m_notices, notice.isEmpty() ? QStringList() : QStringList { notice });
        QCOMPARE(m_refreshes, refreshes + (refreshed ? 1 : 0));
        if (!refreshed)
            QCOMPARE(c->rows(), rowsBefore);
        // Two changes, on and off again. The count would differ if a failure path left the section
        // busy or reported the end twice.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!c->busy());
    }

    // The first change is held in its 5 ms wait while a second change and a header click are
    // tried. Both must return without effect, so authenticate is called once.
    void busyRefusesASecondChangeAndTheHeader()
    {
        m_user = userWith({ u"confirmed-phone"_s, u"apple"_s });
        auto c = opened();
        // Started but not awaited: the task runs up to its first suspension, so the section is
        // already busy on the next line.
        auto first = TestSupport::startTask(c->runChange(OAuthProvider::wechat));
        QVERIFY(c->busy());
        // Being busy disables the rows of other providers as well, not just the one that is
        // changing.
        QCOMPARE(rowOf(c.get(), u"google"_s).value(u"enabled"_s), false);
        TestSupport::waitTask(c->runChange(OAuthProvider::google));
        c->toggle(); // ignored while busy
        QVERIFY(c->expanded());
        QTRY_VERIFY(first->done);
        QCOMPARE(m_linkModes.size(), 1);
    }

    // The controller is destroyed while authenticate is still waiting. The task must still finish,
    // without an error, and must not start a refresh for a section that is gone.
    void sectionGoneMidLinkEndsQuietly()
    {
        auto c = opened();
        const int refreshes = m_refreshes;
        auto task = TestSupport::startTask(c->runChange(OAuthProvider::apple));
        c.reset();
        QTRY_VERIFY(task->done);
        QVERIFY(!task->error);
        QCOMPARE(m_refreshes, refreshes);
    }

    void phoneLinkRefreshesAfterThePageCloses()
    {
        m_user = userWith({ u"wechat"_s });
        auto c = opened();
        QVERIFY(!c->hasPhone());
        // Plays the effect of the phone page: the server's user now has a phone, but the section
        // learns of it only through the refresh that follows the page's closing.
        m_user = userWith({ u"wechat"_s, u"confirmed-phone"_s });
        TestSupport::waitTask(c->runLinkPhone());
        QCOMPARE(m_phonePagesOpened, 1);
        QVERIFY(c->hasPhone());
        QCOMPARE(c->phoneDigits(), u"8000"_s);
        TestSupport::waitTask(c->runLinkPhone()); // a phone is there: no button, nothing opens
        QCOMPARE(m_phonePagesOpened, 1);
    }

    // The phone link page.
    void phonePage_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code"); // empty: only the sending step
        QTest::addColumn<QString>("failure"); // the service's error code, if any
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("closed");
        QTest::newRow("invalid number: nothing sent")
            << u"1380013"_s << QString() << QString() << u"auth.phone.invalid"_s << QStringList() << false;
        QTest::newRow("code sent") << u"13800138000"_s << QString() << QString() << QString()
                                   << QStringList { u"send +8613800138000"_s } << false;
        QTest::newRow("five digits: nothing verified")
            << u"13800138000"_s << u"12345"_s << QString() << u"auth.otp.incomplete"_s
            << QStringList { u"send +8613800138000"_s } << false;
        QTest::newRow("verified: the page closes")
            << u"13800138000"_s << u"123456"_s << QString() << QString()
            << QStringList { u"send +8613800138000"_s, u"verify +8613800138000 123456"_s } << true;
        QTest::newRow("number of another account stays open")
            << u"13800138000"_s << u"123456"_s << u"phone_exists"_s << u"auth.social.conflict"_s
            << QStringList { u"send +8613800138000"_s, u"verify +8613800138000 123456"_s } << false;
    }
    // runSubmit() does one of two things: before a code was sent it checks the number and sends
    // one, afterwards it checks the code and verifies it. Input that fails its check sets an error
    // and reaches no service.
    void phonePage()
    {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, failure);
        QFETCH(QString, error);
        QFETCH(QStringList, calls);
        QFETCH(bool, closed);
        QStringList seen;
        bool wasClosed = false;
        PhoneLinkController::Services s;
        // Validation and formatting come from AuthService itself, so the rows also depend on its
        // real phone rules.
        s.isValidPhone = [](const QString &p) { return AuthService::isValidPhoneNumber(p); };
        s.formatPhone = [](const QString &p) { return AuthService::formatPhoneNumber(p); };
        s.sendCode = [&seen](QString p) -> QCoro::Task<> {
            seen << u"send "_s + p;
            co_await ready();
        };
        // `failure` is captured by value and `seen` by reference; the local list is declared
        // before the page, so it outlives the page's callbacks.
        s.verify = [&seen, failure](QString p, QString c) -> QCoro::Task<> {
            seen << u"verify "_s + p + u" "_s + c;
            co_await ready();
            // Thrown after the wait, as a refusal by the server would be. The page must show the
            // mapped text and not call close.
            if (!failure.isEmpty())
                throw AuthException(u"x"_s, std::nullopt, failure);
        };
        s.errorKey = &SocialAuthService::socialAuthErrorKey;
        s.close = [&wasClosed] { wasClosed = true; };
        PhoneLinkController page(std::move(s));
        // The added letter has to be filtered out by the setter, otherwise the comparison on the
        // next line fails.
        page.setPhone(phone + u"x"_s); // only digits get in
        QCOMPARE(page.phone(), phone);
        TestSupport::waitTask(page.runSubmit());
        if (!code.isEmpty()) {
            QVERIFY(page.codeSent());
            page.setPhone(u"13900000000"_s); // fixed once a code went out
            QCOMPARE(page.phone(), phone);
            // The seventh digit is cut off. The row's real code then replaces this one, with a
            // trailing dash that must be filtered out.
            page.setCode(u"1234567"_s); // at most six
            QCOMPARE(page.code(), u"123456"_s);
            page.setCode(code + u"-"_s); // digits only
            QCOMPARE(page.code(), code);
            TestSupport::waitTask(page.runSubmit());
        }
        QCOMPARE(page.errorKey(), error);
        QCOMPARE(seen, calls);
        QCOMPARE(wasClosed, closed);
        QVERIFY(!page.busy());
        // Reached by the rows that sent a code and stayed open. Changing the number goes back to
        // the first step: the code is cleared and the number can be edited again.
        if (!closed && page.codeSent()) {
            page.changeNumber();
            QVERIFY(!page.codeSent());
            QVERIFY(page.code().isEmpty());
            page.setPhone(u"13900000000"_s);
            QCOMPARE(page.phone(), u"13900000000"_s);
        }
    }
};

// A QCoreApplication is enough here, as the controllers are tested without any view and the waits
// only need an event loop.
QTEST_GUILESS_MAIN(TestAccountLinks)
#include "tst_account_links.moc"
