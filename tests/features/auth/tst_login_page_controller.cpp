// The login page's rules over scripted services: the consent every request waits for, one
// request at a time, the phone sheet's two requests and their refusals, browser sign-in and its
// errors, the guest exit and the logo's captcha switch.
#include "features/auth/login_page_controller.h"
#include "features/auth/login_test_rig.h"
#include "support/task_wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using LoginTest::Gate;

namespace {

// Runs the login page's controller without a window or a server: each service it needs is a
// function here that records the call and gives a scripted answer. A test sets the answers, calls
// the controller as the page would, and reads the records and signals. Requests are coroutines, so
// results are mostly awaited with retrying checks, and a held Gate stops one halfway so that the
// state in between can be examined. The functions point back into this object, so it must outlive
// the controller made from services(). Calling make() again gives a fresh page over the same
// records, whose counts carry on.
struct Fakes {
    LoginTest::Auth auth;
    int captchaRequests = 0;
    // An empty optional stands for a captcha that ended without a token; the request must then
    // stop before anything is sent.
    std::optional<QString> captchaToken = u"ticket-1"_s;
    // A gate that was never held lets the coroutine straight through, so tests that don't care
    // about timing can ignore it.
    Gate captchaGate;
    QStringList otpPagesFor;
    // True means the code page signed the user in. An invalid QVariant means it was left without a
    // value.
    QVariant otpResult = true;
    Gate otpGate;
    // The length of the list counts the account checks, and each entry keeps the profile that was
    // passed, which may be absent.
    QList<std::optional<ReactivationProfile>> usableChecks;
    bool usable = true;
    QStringList notices;
    QList<int> noticeDurations;
    QVariantList closes;
    bool canPop = true;
    int rootReplaced = 0;
    bool wide = true;
    int toggles = 0;
    CaptchaProvider provider = CaptchaProvider::ZuSliderCaptcha;
    bool withToggle = true;
    // Browser sign-in: what authenticate does.
    bool social = true;
    QList<OAuthProvider> authenticated;
    // Kept beyond the sign-in, so that a test can ask again after the page has closed.
    std::function<bool()> lastIsActive;
    // When set, it takes precedence over authenticateAnswer; null means that nothing is thrown.
    std::exception_ptr authenticateThrows;
    bool authenticateAnswer = true;
    Gate authenticateGate;
    // Points to a local variable of authenticate(), so it is valid just while that coroutine is
    // held at its gate, and null otherwise.
    BrowserSignInWait *wait = nullptr;
    QLocale locale { QLocale::English, QLocale::UnitedStates };

    // The coroutines here are static functions that take Fakes as a parameter, because parameters
    // are kept in the coroutine's frame while a lambda's captures are not. The request is counted
    // before the gate, so a held one already shows, and the token is read after it.
    static QCoro::Task<std::optional<QString>> captcha(Fakes *f)
    {
        ++f->captchaRequests;
        co_await f->captchaGate.future();
        co_return f->captchaToken;
    }
    // The number is recorded as the page opens and the result is read when the gate lets go, so a
    // test may still change the result while the page is held open.
    static QCoro::Task<QVariant> otp(Fakes *f, QString phone)
    {
        f->otpPagesFor << phone;
        co_await f->otpGate.future();
        co_return f->otpResult;
    }
    static QCoro::Task<bool> check(Fakes *f, std::optional<ReactivationProfile> profile)
    {
        f->usableChecks << profile;
        co_return f->usable;
    }
    // Follows a browser sign-in in order: hand over the wait, stop at the gate, end the wait, then
    // throw, or report the profile and answer. The wait is over before an exception leaves, so a
    // failed sign-in does not keep its dialog waiting.
    static QCoro::Task<bool> authenticate(
        Fakes *f, OAuthProvider p, std::function<bool()> isActive, SocialAuthOptions options)
    {
        f->authenticated << p;
        f->lastIsActive = isActive;
        BrowserSignInWait wait([] {});
        f->wait = &wait;
        // Called before the gate, so the controller can announce the wait while the sign-in is
        // still pending.
        if (options.onWaiting)
            options.onWaiting(&wait);
        co_await f->authenticateGate.future();
        wait.end();
        f->wait = nullptr;
        if (f->authenticateThrows)
            std::rethrow_exception(f->authenticateThrows);
        // The profile is reported for a successful answer alone, and before the return, so the
        // controller has it when it checks the account.
        if (f->authenticateAnswer && options.onReactivationProfile)
            options.onReactivationProfile({ u"u1"_s, u"Gao"_s, std::nullopt });
        co_return f->authenticateAnswer;
    }

    // The flags social and withToggle are read here, once, so changing them needs another make().
    // Values such as canPop, wide and locale are read inside the functions and take effect at
    // once.
    LoginPageController::Services services()
    {
        LoginPageController::Services s;
        s.auth = &auth.controller;
        // Without social the three functions stay empty, which is how the controller learns that
        // browser sign-in is not available.
        if (social) {
            s.authenticate = [this](OAuthProvider p, std::function<bool()> a, SocialAuthOptions o) {
                return authenticate(this, p, std::move(a), std::move(o));
            };
            s.supportsProvider = [](OAuthProvider) { return true; };
            // This is the real mapping from exceptions to text keys, so the outcome tests cover it
            // as well.
            s.socialAuthError = [](std::exception_ptr e) { return SocialAuthService::socialAuthErrorKey(e); };
        }
        // An empty function stands for a build or setting in which the captcha provider can't be
        // switched.
        if (withToggle)
            s.toggleCaptchaProvider = [this] {
                ++toggles;
                provider = provider == CaptchaProvider::ZuSliderCaptcha ? CaptchaProvider::CloudflareTurnstile
                                                                        : CaptchaProvider::ZuSliderCaptcha;
                return provider;
            };
        s.requestCaptcha = [this] { return captcha(this); };
        s.openOtpPage = [this](QString phone) { return otp(this, std::move(phone)); };
        s.ensureUsable = [this](std::optional<ReactivationProfile> p) { return check(this, std::move(p)); };
        s.notify = [this](const QString &text, int ms) {
            notices << text;
            noticeDurations << ms;
        };
        s.close = [this](const QVariant &result) { closes << result; };
        s.canPopPage = [this] { return canPop; };
        s.replaceWithRoot = [this] { ++rootReplaced; };
        s.wide = [this] { return wide; };
        // Gives back the key with each parameter value after a colon, so a test sees both:
        // captcha.switched with the value turnstile becomes "captcha.switched:turnstile".
        s.translate = { [](const QString &key, const QVariantMap &params) {
                           QString text = key;
                           for (auto it = params.begin(); it != params.end(); ++it)
                               text += u':' + it.value().toString();
                           return text;
                       },
            [this] { return locale; } };
        return s;
    }
};

} // namespace

class TestLoginPageController : public QObject {
    Q_OBJECT

    std::unique_ptr<Fakes> f;
    // Declared after f, so it is also destroyed before it; its services hold pointers into f.
    std::unique_ptr<LoginPageController> c;

    // The new controller is built before the old one is destroyed, and both use the same Fakes.
    void make() { c = std::make_unique<LoginPageController>(f->services()); }
    // An absent error reads as an empty string, so comparing with QString() means that no error is
    // shown.
    QString error() const { return f->auth.controller.errorKey().value_or(QString()); }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<Fakes>();
        make();
    }
    void cleanup()
    {
        // The controller goes first, for its destruction may still resume a waiting request that
        // uses the fakes.
        c.reset();
        f.reset();
    }

    // No request goes before the consent; "Disagree" sends nothing and asks again next time;
    // "Agree" checks the shared footer and is not asked again.
    void consentComesFirst()
    {
        QSignalSpy prompts(c.get(), &LoginPageController::consentRequested);
        c->setPhoneInput(u"13800138000"_s);
        QCOMPARE(c->phoneText(), u"138 0013 8000"_s);
        QVERIFY(c->canRequestOtp());
        c->requestOtp();
        // The prompt is asked for within the call itself, so no waiting is needed before the count
        // is read.
        QCOMPARE(prompts.size(), 1);
        QVERIFY(c->requestRunning());
        QVERIFY(!c->canRequestOtp());
        // Nothing is on its way while the prompt waits: no spinner under it.
        QVERIFY(!c->requestInFlight());
        // The answer resumes the request that is waiting at the prompt; that request then ends
        // without reaching the captcha.
        c->answerConsent(false);
        QTRY_VERIFY(!c->requestRunning());
        QCOMPARE(f->captchaRequests, 0);
        QCOMPARE(f->auth.gateway.sends, 0);
        QVERIFY(!c->agreementAccepted());
        QCOMPARE(error(), QString()); // a refused prompt shows nothing

        c->requestOtp();
        QCOMPARE(prompts.size(), 2);
        c->answerConsent(true);
        // The blanks of the displayed number are gone and +86 is in front: 138 0013 8000 becomes
        // +8613800138000.
        QTRY_COMPARE(f->otpPagesFor, QStringList { u"+8613800138000"_s });
        QVERIFY(c->agreementAccepted());
        QCOMPARE(f->auth.gateway.sends, 1);
        QCOMPARE(f->auth.gateway.lastCaptcha, u"ticket-1"_s);
        // The code page answered true: the login page closes with true.
        QTRY_COMPARE(f->closes, QVariantList { true });

        // Unchecking the footer makes the next request ask again.
        make();
        // Two toggles lead from unchecked to checked and back, so the earlier consent must not be
        // remembered.
        c->toggleAgreement();
        QVERIFY(c->agreementAccepted());
        c->toggleAgreement();
        QSignalSpy again(c.get(), &LoginPageController::consentRequested);
        c->setPhoneInput(u"13800138000"_s);
        c->requestOtp();
        QCOMPARE(again.size(), 1);
    }

    // While a request runs (the consent, the captcha, the code), a second tap sends nothing.
    void oneRequestAtATime()
    {
        // Consent is given beforehand, so the request goes straight to the captcha and can be held
        // there.
        c->toggleAgreement();
        c->setPhoneInput(u"138 0013 8000"_s);
        c->setPasswordInput(u"pw"_s);
        f->captchaGate.hold();
        c->requestOtp();
        QCOMPARE(f->captchaRequests, 1);
        // Three further attempts by different routes, a code and two kinds of password sign-in;
        // the captcha count of 1 shows that none got through.
        c->requestOtp();
        c->requestPasswordLogin();
        c->submitPassword();
        QCOMPARE(f->captchaRequests, 1);
        QVERIFY(!c->canRequestOtp());
        QVERIFY(!c->canPasswordLogin());
        // The next gate is held before the present one is released. In the other order the request
        // could run past the sending before the test looks at it. The code page's gate below
        // follows the same rule.
        f->auth.gateway.gate.hold();
        f->captchaGate.release();
        QTRY_COMPARE(f->auth.gateway.sends, 1);
        QVERIFY(f->auth.controller.busy());
        c->requestOtp();
        QCOMPARE(f->captchaRequests, 1);
        QVERIFY(c->requestInFlight()); // the code is being sent: the spinner turns
        f->otpResult = QVariant(); // the code page is left without a value
        f->otpGate.hold();
        f->auth.gateway.gate.release();
        QTRY_COMPARE(f->otpPagesFor.size(), 1);
        // The code page is open: still one request at a time, but none on its way here.
        QVERIFY(c->requestRunning());
        QVERIFY(!c->requestInFlight());
        f->otpGate.release();
        QTRY_VERIFY(!c->requestRunning());
        QVERIFY(f->closes.isEmpty()); // the login page stays, the number kept
        QCOMPARE(c->phoneText(), u"138 0013 8000"_s);
        // Once the request has ended, the number that was kept is enough to ask for another code.
        QVERIFY(c->canRequestOtp());
    }

    void codeRequestRefusals_data()
    {
        // The sends column tells where a request stopped: 0 means before the auth service was
        // called, 1 means the service was called and refused.
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("captcha");
        QTest::addColumn<bool>("sendFails");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("sends");
        // Eleven digits are not enough by themselves: 12800138000 has the right length but is
        // refused for its second digit.
        QTest::newRow("second digit 2") << u"12800138000"_s << true << false << u"auth.phone.invalid"_s << 0;
        QTest::newRow("ten digits") << u"1380013800"_s << true << false << u"auth.phone.invalid"_s << 0;
        QTest::newRow("no captcha token")
            << u"13800138000"_s << false << false << u"auth.error.captcha"_s << 0;
        QTest::newRow("sending fails") << u"13800138000"_s << true << true << u"auth.error.send"_s << 1;
    }
    void codeRequestRefusals()
    {
        QFETCH(QString, phone);
        QFETCH(bool, captcha);
        QFETCH(bool, sendFails);
        QFETCH(QString, error);
        QFETCH(int, sends);
        c->toggleAgreement();
        c->setPhoneInput(phone);
        if (!captcha)
            f->captchaToken = std::nullopt;
        f->auth.gateway.sendFails = sendFails;
        QSignalSpy closing(c.get(), &LoginPageController::sheetCloseRequested);
        c->openPhoneLogin(true); // Enter in the number sends a code in either mode
        c->requestOtp();
        QTRY_VERIFY(!c->requestRunning());
        QCOMPARE(this->error(), error);
        // The page reads its error from the controller, which has to pass on what the auth
        // controller holds.
        QCOMPARE(c->error(), error);
        QCOMPARE(f->auth.gateway.sends, sends);
        QVERIFY(f->otpPagesFor.isEmpty());
        // After a refusal the sheet has to stay open, since that is where the error line appears.
        QCOMPARE(closing.size(), 0);
        // Opening the sheet again clears the error line.
        c->sheetClosed();
        // The sheet is first reported as closed above, because the controller counts it as open
        // until the page says so.
        c->openPhoneLogin(false);
        QCOMPARE(this->error(), QString());
    }

    void passwordSignIn_data()
    {
        // Each row gives a refusal or none, the answer of the account check, and then what the
        // page must show and whether it closes.
        QTest::addColumn<QString>("message"); // the auth service's refusal; empty: signed in
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("closed");
        QTest::newRow("signed in") << QString() << true << QString() << true;
        // The password was right but the account may not be used, so the page stays open without
        // an error of its own.
        QTest::newRow("account refused by the check") << QString() << false << QString() << false;
        // The refusals all carry the same code 400 below, so the text key has to be chosen by the
        // message. A message that is not recognised ends in the general loginFailed.
        QTest::newRow("wrong password")
            << u"Invalid login credentials"_s << true << u"auth.password.invalidCredentials"_s << false;
        QTest::newRow("not confirmed")
            << u"Phone not confirmed"_s << true << u"auth.password.phoneNotConfirmed"_s << false;
        QTest::newRow("captcha refused")
            << u"captcha protection: request disallowed"_s << true << u"auth.error.captcha"_s << false;
        QTest::newRow("other") << u"Database error"_s << true << u"auth.password.loginFailed"_s << false;
    }
    void passwordSignIn()
    {
        QFETCH(QString, message);
        QFETCH(bool, usable);
        QFETCH(QString, error);
        QFETCH(bool, closed);
        if (!message.isEmpty())
            f->auth.gateway.passwordError = AuthException(message, u"400"_s);
        f->usable = usable;
        c->toggleAgreement();
        c->openPhoneLogin(true);
        c->setPhoneInput(u"13800138000"_s);
        QVERIFY(!c->canPasswordLogin());
        c->setPasswordInput(u"   "_s); // blanks only
        QVERIFY(!c->canPasswordLogin());
        c->submitPassword(); // Enter does nothing while not allowed
        QCOMPARE(f->captchaRequests, 0);
        // Unlike submitPassword(), which stays silent, this call reports the empty password. Both
        // stop before the captcha.
        c->requestPasswordLogin();
        QCOMPARE(this->error(), u"auth.password.empty"_s);
        c->setPasswordInput(u"secret pw"_s);
        QVERIFY(c->canPasswordLogin());
        QSignalSpy closing(c.get(), &LoginPageController::sheetCloseRequested);
        c->submitPassword();
        QTRY_VERIFY(!c->requestRunning());
        QCOMPARE(f->auth.gateway.passwordSignIns, 1);
        QCOMPARE(f->auth.gateway.lastPhone, u"+8613800138000"_s);
        QCOMPARE(this->error(), error);
        // The account check follows a successful sign-in; a refused password never gets that far.
        QCOMPARE(f->usableChecks.size(), message.isEmpty() ? 1 : 0);
        QCOMPARE(f->closes, closed ? QVariantList { true } : QVariantList {});
        QCOMPARE(closing.size(), closed ? 1 : 0);
        // Signed in: the password is gone; refused: both fields stay as they were.
        QCOMPARE(c->passwordText(), closed ? QString() : u"secret pw"_s);
        QVERIFY(f->otpPagesFor.isEmpty());
    }

    void sheetModes()
    {
        // takeFirst() removes the signal it reads, so the later call sees the second opening and
        // not this one again.
        QSignalSpy asked(c.get(), &LoginPageController::sheetRequested);
        c->openPhoneLogin(true);
        QCOMPARE(asked.takeFirst().at(0).toBool(), true); // wide: a page
        QVERIFY(c->sheetOpen() && c->sheetIsPage() && c->passwordMode() && c->passwordHidden());
        // The password is made visible first, so that finding it hidden after the two switches
        // proves a reset and not just an untouched default.
        c->togglePasswordHidden();
        c->setPasswordInput(u"pw"_s);
        c->switchSheetMode();
        QVERIFY(!c->passwordMode());
        c->switchSheetMode(); // back: an empty, hidden password
        QVERIFY(c->passwordMode());
        QCOMPARE(c->passwordText(), QString());
        QVERIFY(c->passwordHidden());
        // Back closes the sheet's page first, then the page (without a value).
        QSignalSpy closing(c.get(), &LoginPageController::sheetCloseRequested);
        // True means that the controller dealt with the back action. It asks for the sheet to
        // close, but the sheet counts as open until sheetClosed() is called.
        QVERIFY(c->back());
        QCOMPARE(closing.size(), 1);
        QVERIFY(f->closes.isEmpty());
        c->sheetClosed();
        QVERIFY(!c->sheetOpen());
        c->closePhoneLoginSheet(); // nothing open: nothing asked
        QCOMPARE(closing.size(), 1);
        f->wide = false;
        c->openPhoneLogin(false);
        QCOMPARE(asked.takeFirst().at(0).toBool(), false); // compact: a bottom sheet
        QVERIFY(c->back()); // a bottom sheet closes itself; the back action is the page's
        QCOMPARE(f->closes.size(), 1);
        // An invalid QVariant is how a page closes without a value, different from false, which
        // the guest exit returns.
        QVERIFY(!f->closes.first().isValid());
    }

    void providersInLocaleOrder()
    {
        // Joins name and label key into one string, such as "google=auth.google.loginButton", so
        // one comparison covers both the order and the labels.
        auto names = [this] {
            QStringList out;
            for (const QVariant &v : c->providers())
                out << v.toMap().value(u"name"_s).toString() + u'='
                        + v.toMap().value(u"labelKey"_s).toString();
            return out;
        };
        QCOMPARE(names(),
            (QStringList { u"google=auth.google.loginButton"_s, u"apple=auth.apple.loginButton"_s,
                u"wechat=auth.wechat.loginButton"_s }));
        // No new controller is needed, because the locale is asked for whenever the list is built.
        // Switching social off below does need one.
        f->locale = QLocale(u"zh_CN"_s);
        QCOMPARE(names().first(), u"wechat=auth.wechat.loginButton"_s);
        f->social = false;
        make();
        QVERIFY(!c->socialAvailable());
        QVERIFY(c->providers().isEmpty());
        // With no browser sign-in available, the call must end quietly instead of calling an empty
        // function.
        c->loginWith(u"google"_s);
        QVERIFY(f->authenticated.isEmpty());
    }

    // A browser sign-in: busy the whole time (nothing else starts, the page stays), the wait
    // dialog asked for, the account check with the provider's profile, then true.
    void browserSignIn()
    {
        QSignalSpy waits(c.get(), &LoginPageController::browserWaitStarted);
        // Held before the start, so the sign-in stays pending while the other actions are tried.
        f->authenticateGate.hold();
        c->loginWith(u"apple"_s);
        // Already busy while the consent prompt is open, before the provider has been called.
        QVERIFY(c->busy());
        QVERIFY(!c->canPop());
        c->answerConsent(true);
        QTRY_COMPARE(f->authenticated.size(), 1);
        QCOMPARE(f->authenticated.first(), OAuthProvider::apple);
        QVERIFY(c->socialBusy());
        QCOMPARE(waits.size(), 1);
        // The signal carries the very wait object that authenticate() made. The pointers can be
        // compared here since the gate still keeps that object alive.
        QCOMPARE(waits.first().at(0).value<BrowserSignInWait *>(), f->wait);
        QVERIFY(f->lastIsActive());
        // Nothing else starts while it runs.
        c->loginWith(u"google"_s);
        // These calls would normally close the page or open the sheet; the checks below show that
        // neither happened.
        c->exitAsGuest();
        c->openPhoneLogin(false);
        QVERIFY(c->back()); // refused
        QCOMPARE(f->authenticated.size(), 1);
        QVERIFY(!c->sheetOpen());
        QVERIFY(f->closes.isEmpty());
        QCOMPARE(f->rootReplaced, 0);
        f->authenticateGate.release();
        QTRY_COMPARE(f->closes, QVariantList { true });
        QCOMPARE(f->usableChecks.size(), 1);
        // "Gao" comes from the profile reported during the sign-in, so the account check was given
        // the provider's data and not an empty profile.
        QCOMPARE(f->usableChecks.first()->nickname, std::optional<QString>(u"Gao"_s));
        QVERIFY(!f->lastIsActive()); // the page has closed
    }

    void browserSignInOutcomes_data()
    {
        // A code produces an exception and "-" produces none, so the rows without a notice are
        // those where the user declined or the account check refused.
        QTest::addColumn<QString>("code"); // the AuthException's code; "-": no exception
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("notice");
        QTest::newRow("cancelled or declined") << u"-"_s << false << true << QString();
        QTest::newRow("account refused by the check") << u"-"_s << true << false << QString();
        QTest::newRow("belongs to another account")
            << u"identity_already_exists"_s << false << true << u"auth.social.conflict"_s;
        QTest::newRow("browser timed out")
            << u"browser_auth_timeout"_s << false << true << u"auth.browser.timeout"_s;
        // This code has no text of its own and ends in the general failure notice.
        QTest::newRow("provider not enabled")
            << u"provider_disabled"_s << false << true << u"auth.social.failed"_s;
    }
    void browserSignInOutcomes()
    {
        QFETCH(QString, code);
        QFETCH(bool, answer);
        QFETCH(bool, usable);
        QFETCH(QString, notice);
        if (code != u"-")
            f->authenticateThrows = std::make_exception_ptr(AuthException(u"refused"_s, std::nullopt, code));
        f->authenticateAnswer = answer;
        f->usable = usable;
        // With the consent already given there is no prompt, and the sign-in starts at once.
        c->toggleAgreement();
        c->loginWith(u"google"_s);
        QTRY_VERIFY(!c->busy());
        QCOMPARE(f->notices, notice.isEmpty() ? QStringList {} : QStringList { notice });
        QVERIFY(f->closes.isEmpty()); // the page stays
        // The page can be left again after each of these outcomes, so a failure doesn't leave it
        // stuck as busy.
        QVERIFY(c->canPop());
    }

    void disagreeingStopsBrowserSignIn()
    {
        c->loginWith(u"wechat"_s);
        QVERIFY(c->busy());
        c->answerConsent(false);
        QTRY_VERIFY(!c->busy());
        QVERIFY(f->authenticated.isEmpty());
        // Declining is the user's own choice, so it is not reported as a failure.
        QVERIFY(f->notices.isEmpty());
    }

    // A page that goes while its consent prompt is up: the waiting request ends quietly.
    void pageGoesDuringThePrompt()
    {
        c->setPhoneInput(u"13800138000"_s);
        c->requestOtp();
        // Destroys the controller while its request is suspended at the prompt, with no answer
        // given.
        c.reset();
        // Gives the event loop 20 ms, in which a request that had wrongly gone on would reach the
        // fakes. Those are still alive to count it.
        QTest::qWait(20);
        QCOMPARE(f->captchaRequests, 0);
        QCOMPARE(f->auth.gateway.sends, 0);
    }

    void guestExit()
    {
        // An old error is placed first, to show that leaving as a guest clears it from the shared
        // auth controller.
        f->auth.controller.setErrorKey(u"auth.error.send"_s);
        c->exitAsGuest();
        QCOMPARE(f->closes, QVariantList { false });
        QCOMPARE(error(), QString());
        // The login page is the only route: the stack becomes "/".
        f->canPop = false;
        make();
        c->exitAsGuest();
        QCOMPARE(f->rootReplaced, 1);
        // Still the one close from the first half: a page with nothing beneath it replaces the
        // stack instead of closing.
        QCOMPARE(f->closes.size(), 1);
    }

    void logoTaps()
    {
        // Four taps do nothing and the fifth switches the provider.
        for (int i = 0; i < 4; ++i)
            c->handleLogoTap();
        QCOMPARE(f->toggles, 0);
        c->handleLogoTap();
        QCOMPARE(f->toggles, 1);
        QCOMPARE(f->notices, QStringList { u"captcha.switched:turnstile"_s });
        QCOMPARE(f->noticeDurations, QList<int> { 2000 });
        // The count starts over after a switch, so another five taps are needed and lead back to
        // the first provider.
        for (int i = 0; i < 5; ++i)
            c->handleLogoTap();
        QCOMPARE(f->notices.last(), u"captcha.switched:zu_slider_captcha"_s);
        // Four taps, then a fresh page: counting starts again.
        for (int i = 0; i < 4; ++i)
            c->handleLogoTap();
        // The count belongs to the controller. Had the four taps carried over, this one would be
        // the fifth and make a third switch.
        make();
        c->handleLogoTap();
        QCOMPARE(f->toggles, 2);
        QCOMPARE(c->logoTaps(), 1);
        // Without the runtime configuration the logo is inert and counts nothing.
        f->withToggle = false;
        make();
        // Six taps are more than the five that would switch, so a count of 0 shows they were
        // ignored and not merely too few.
        for (int i = 0; i < 6; ++i)
            c->handleLogoTap();
        QCOMPARE(c->logoTaps(), 0);
    }
};

// No window is involved, so a core application is enough; it supplies the event loop that the
// coroutines and the retrying checks need.
QTEST_GUILESS_MAIN(TestLoginPageController)
#include "tst_login_page_controller.moc"
