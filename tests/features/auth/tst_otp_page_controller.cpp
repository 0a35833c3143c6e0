// The code page's rules on a fake clock: the 60 s countdown to the resend link, verification
// (incomplete, wrong, accepted), the resend behind a captcha, and the number from the route.
#include "features/auth/login_test_rig.h"
#include "features/auth/otp_page_controller.h"
#include "support/fake_ticker.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using LoginTest::Gate;

namespace {

struct Fakes {
    LoginTest::Auth auth;
    FakeClock clock;
    FakeTicker *ticker = nullptr;
    int captchaRequests = 0;
    std::optional<QString> captchaToken = u"ticket-2"_s;
    Gate captchaGate;
    bool usable = true;
    Gate usableGate;
    QVariantList closes;

    static QCoro::Task<std::optional<QString>> captcha(Fakes *f)
    {
        ++f->captchaRequests;
        co_await f->captchaGate.future();
        co_return f->captchaToken;
    }
    static QCoro::Task<bool> check(Fakes *f)
    {
        co_await f->usableGate.future();
        co_return f->usable;
    }

    OtpPageController::Services services()
    {
        OtpPageController::Services s;
        s.auth = &auth.controller;
        s.requestCaptcha = [this] { return captcha(this); };
        s.ensureUsable = [this](std::optional<ReactivationProfile>) { return check(this); };
        s.close = [this](const QVariant &result) { closes << result; };
        auto t = std::make_unique<FakeTicker>(&clock);
        ticker = t.get();
        s.ticker = std::move(t);
        s.translate = { [](const QString &key, const QVariantMap &params) {
                           return params.isEmpty() ? key : key + u':' + params.first().toString();
                       },
            {} };
        return s;
    }
};

} // namespace

class TestOtpPageController : public QObject {
    Q_OBJECT

    std::unique_ptr<Fakes> f;
    std::unique_ptr<OtpPageController> c;

    void type(const QString &code) { c->onCodeChanged(code); }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<Fakes>();
        c = std::make_unique<OtpPageController>(f->services(), u"+8613800138000"_s);
    }
    void cleanup()
    {
        c.reset();
        f.reset();
    }

    void countdown_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("canResend");
        QTest::newRow("at the start") << 0 << 60 << false;
        QTest::newRow("a little less than a second") << 999 << 60 << false;
        QTest::newRow("one second") << 1000 << 59 << false;
        QTest::newRow("59 s") << 59'000 << 1 << false;
        QTest::newRow("60 s: the link") << 60'000 << 0 << true;
        QTest::newRow("long after") << 300'000 << 0 << true;
    }
    void countdown()
    {
        QFETCH(int, afterMs);
        QFETCH(int, secondsLeft);
        QFETCH(bool, canResend);
        QVERIFY(c->timerRunning());
        f->ticker->advance(afterMs);
        QCOMPARE(c->secondsLeft(), secondsLeft);
        QCOMPARE(c->canResend(), canResend);
        // The timer stops with the link; the row never goes below 0.
        QCOMPARE(c->timerRunning(), !canResend);
        QCOMPARE(f->ticker->starts, 1);
    }

    void sentToTheMaskedNumber()
    {
        QCOMPARE(c->sentTo(), u"auth.otp.sentTo:138 **** 8000"_s);
        QCOMPARE(
            OtpPageController::readPhoneNumber(QVariantMap { { u"phoneNumber"_s, u"+8613800138000"_s } }),
            u"+8613800138000"_s);
        QCOMPARE(OtpPageController::readPhoneNumber(u"+8613800138000"_s), QString());
        QCOMPARE(OtpPageController::readPhoneNumber(QVariantMap { { u"phone"_s, u"x"_s } }), QString());
        // Without a number the line shows none, and verifying fails with the controller's text.
        c = std::make_unique<OtpPageController>(f->services(), QString());
        QCOMPARE(c->sentTo(), u"auth.otp.sentTo:"_s);
        type(u"123456"_s);
        c->verify();
        QTRY_COMPARE(c->errorText(), u"auth.error.verify"_s);
        QVERIFY(f->closes.isEmpty());
    }

    void verification()
    {
        // Fewer than six digits: the page's own text, no request.
        type(u"12a3"_s);
        QCOMPARE(c->code(), u"123"_s);
        QVERIFY(!c->canVerify());
        c->verify();
        QCOMPARE(c->errorText(), u"auth.otp.incomplete"_s);
        QCOMPARE(f->auth.gateway.verifies, 0);
        type(u"1234"_s); // typing clears the page's own text
        QCOMPARE(c->errorText(), QString());

        // A wrong code: the controller's text, the input emptied for the next six digits.
        QSignalSpy cleared(c.get(), &OtpPageController::clearRequested);
        type(u"654321"_s);
        QVERIFY(c->canVerify());
        c->verify();
        QTRY_COMPARE(c->errorText(), u"auth.error.verify"_s);
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(c->code(), QString());
        type(u"1"_s); // typing leaves the controller's text
        QCOMPARE(c->errorText(), u"auth.error.verify"_s);

        // The right code: busy while the account is checked, then true.
        f->usableGate.hold();
        type(u"123456"_s);
        c->verify();
        c->verify(); // a second call while it runs sends nothing
        QTRY_VERIFY(c->busy());
        QVERIFY(!c->canPop());
        QVERIFY(c->back()); // handled: refused while busy
        QVERIFY(f->closes.isEmpty());
        QCOMPARE(f->auth.gateway.verifies, 2);
        QCOMPARE(c->errorText(), QString()); // the request cleared the old text
        f->usableGate.release();
        QTRY_COMPARE(f->closes, QVariantList { true });
        QVERIFY(!c->timerRunning());
    }

    void refusedAccountStays()
    {
        f->usable = false;
        type(u"123456"_s);
        c->verify();
        QTRY_VERIFY(f->auth.controller.signedIn());
        QTRY_VERIFY(!c->busy());
        QVERIFY(f->closes.isEmpty());
        QCOMPARE(c->code(), u"123456"_s); // the code stays in place
    }

    void resend()
    {
        c->resendOtp(); // not before the countdown ran out
        QCOMPARE(f->captchaRequests, 0);
        f->ticker->advance(60'000);
        QVERIFY(c->canResend());

        // No captcha: the page's text; no code sent, the link stays, the countdown at 0.
        f->captchaToken = std::nullopt;
        c->resendOtp();
        QTRY_COMPARE(c->errorText(), u"auth.error.captcha"_s);
        QCOMPARE(f->auth.gateway.sends, 0);
        QVERIFY(c->canResend());
        QCOMPARE(c->secondsLeft(), 0);

        // A second tap while the captcha is up does nothing.
        f->captchaToken = u"ticket-3"_s;
        f->captchaGate.hold();
        c->resendOtp();
        c->resendOtp();
        QCOMPARE(f->captchaRequests, 2);
        f->captchaGate.release();
        QTRY_COMPARE(f->auth.gateway.sends, 1);
        QCOMPARE(f->auth.gateway.lastCaptcha, u"ticket-3"_s);
        QCOMPARE(f->auth.gateway.lastPhone, u"+8613800138000"_s);
        QTRY_COMPARE(c->secondsLeft(), 60);
        QVERIFY(!c->canResend());
        QCOMPARE(f->ticker->starts, 2);

        // Sending fails: the controller's text, unless the page's own is set.
        f->ticker->advance(60'000);
        f->auth.gateway.sendFails = true;
        type(QString()); // clears the page's own text
        c->resendOtp();
        QTRY_COMPARE(c->errorText(), u"auth.error.send"_s);
        QVERIFY(c->canResend());
    }

    void leavingStopsTheTimer()
    {
        QVERIFY(c->back());
        QCOMPARE(f->closes.size(), 1);
        QVERIFY(!f->closes.first().isValid());
        QVERIFY(!c->timerRunning());
        f->ticker->advance(120'000);
        QCOMPARE(c->secondsLeft(), 60);
    }
};

QTEST_GUILESS_MAIN(TestOtpPageController)
#include "tst_otp_page_controller.moc"
