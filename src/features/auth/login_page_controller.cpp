/*
 * Runs the login page: sign-in through a browser provider, a phone code or a phone password. All
 * three first need the user's consent, and the phone ones then need a captcha token. m_busy covers
 * the provider flow, while m_requesting together with the auth controller's own busy state covers
 * the phone flows. Success ends in finish(true), and m_closed makes sure the page closes only
 * once. After a wait the code checks that the object still exists before touching members, and
 * that the page is still present before going on.
 */
#include "features/auth/login_page_controller.h"

#include "features/auth/login_rules.h"
#include "services/auth/auth_controller.h"
#include "services/captcha/captcha_provider.h"

#include <QCoroFuture>
#include <QPromise>

using namespace Qt::StringLiterals;

namespace {
constexpr int switchNoticeMs = 2000;
constexpr int defaultNoticeMs = 3000;
constexpr int logoTapsToSwitch = 5;
} // namespace

LoginPageController::LoginPageController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_auth(m_services.auth)
{
    // Errors and part of the busy state live in the auth controller, so its signals are passed on
    // as this object's own for QML to read error() and the form state again.
    if (m_auth) {
        connect(m_auth, &AuthController::errorChanged, this, &LoginPageController::errorChanged);
        connect(m_auth, &AuthController::busyChanged, this, &LoginPageController::formChanged);
    }
}

LoginPageController::~LoginPageController()
{
    m_closed = true;
    // A prompt still up answers "no"; its waiting request resumes after this object is gone.
    if (m_consent) {
        // A QPromise destroyed unfinished cancels its future, which would leave the waiting
        // confirmAgreement() without a result to read.
        m_consent->addResult(false);
        m_consent->finish();
    }
}

QVariantList LoginPageController::providers() const
{
    QVariantList out;
    if (!m_services.authenticate)
        return out;
    for (OAuthProvider p : LoginRules::providerOrder(m_services.translate.currentLocale())) {
        if (m_services.supportsProvider && !m_services.supportsProvider(p))
            continue;
        const QString name = LoginRules::providerName(p);
        // The key is built from the provider's name: "google" would give
        // "auth.google.loginButton".
        const QString labelKey = u"auth."_s + name + u".loginButton"_s;
        out.append(QVariantMap { { u"name"_s, name }, { u"labelKey"_s, labelKey } });
    }
    return out;
}

bool LoginPageController::requestRunning() const
{
    return m_requesting || (m_auth && m_auth->busy());
}

bool LoginPageController::canRequestOtp() const
{
    return AuthService::isValidPhoneNumber(m_phone) && !requestRunning();
}

// Trimming is only for this test: a password of three spaces counts as empty, but a real one is
// later sent with its spaces.
bool LoginPageController::canPasswordLogin() const
{
    return AuthService::isValidPhoneNumber(m_phone) && !m_password.trimmed().isEmpty() && !requestRunning();
}

QString LoginPageController::error() const
{
    return m_auth ? m_auth->error() : QString();
}

void LoginPageController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void LoginPageController::setAgreement(bool accepted)
{
    if (m_agreement == accepted)
        return;
    m_agreement = accepted;
    Q_EMIT agreementAcceptedChanged();
}

// The key is kept by the auth controller, not here, and comes back through error(). Without an
// auth controller it is dropped and error() stays empty.
void LoginPageController::setErrorKey(const std::optional<QString> &key)
{
    if (m_auth)
        m_auth->setErrorKey(key);
}

void LoginPageController::setRequesting(bool on)
{
    if (m_requesting == on)
        return;
    m_requesting = on;
    Q_EMIT formChanged();
}

// m_closed is set before the callback runs, so a nested or second call does nothing. The result is
// true after a sign-in, false for a guest and an invalid QVariant for back.
void LoginPageController::finish(const QVariant &result)
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_services.close)
        m_services.close(result);
}

void LoginPageController::loginWith(const QString &provider)
{
    if (const auto p = LoginRules::providerFromName(provider))
        runLoginWith(*p);
}

QCoro::Task<> LoginPageController::runLoginWith(OAuthProvider provider)
{
    if (!m_services.authenticate || m_busy || m_closed)
        co_return;
    QPointer<LoginPageController> self(this);
    // Set before the consent prompt, so tapping another provider is ignored while the prompt is
    // open.
    setBusy(true);
    const bool agreed = co_await confirmAgreement();
    if (!self)
        co_return;
    if (!agreed || !present()) {
        setBusy(false);
        co_return;
    }
    // Shared between this coroutine and the callback handed to the service, so neither depends on
    // the other's lifetime. The sign-in fills it and the account check below reads it.
    auto profile = std::make_shared<std::optional<ReactivationProfile>>();
    SocialAuthOptions options;
    options.onReactivationProfile = [profile](const ReactivationProfile &p) { *profile = p; };
    options.onWaiting = [self](BrowserSignInWait *wait) {
        if (self && self->present())
            Q_EMIT self->browserWaitStarted(wait);
    };
    std::function<bool()> isActive = [self] { return self && self->present(); };
    // Local copies, because m_services is destroyed with the controller while these may still be
    // running.
    auto authenticate = m_services.authenticate;
    auto ensureUsable = m_services.ensureUsable;
    std::exception_ptr failure;
    // Marks only the browser part of the flow, without the consent before it or the account check
    // after it.
    m_authenticating = true;
    Q_EMIT busyChanged();
    try {
        const bool signedIn = co_await authenticate(provider, isActive, options);
        if (self) {
            m_authenticating = false;
            Q_EMIT busyChanged();
        }
        if (self && signedIn && present()) {
            bool usable = true;
            if (ensureUsable) {
                std::optional<ReactivationProfile> kept = *profile;
                usable = co_await ensureUsable(kept);
            }
            if (self && usable && present())
                finish(true);
        }
    } catch (...) {
        // Failures of the sign-in and of the account check both end here and are reported after
        // the handler, once the object is known to exist.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Still set only when the sign-in threw, since the normal path has already cleared it.
    if (m_authenticating) {
        m_authenticating = false;
        Q_EMIT busyChanged();
    }
    if (failure && present() && m_services.notify && m_services.socialAuthError)
        m_services.notify(m_services.socialAuthError(failure), defaultNoticeMs);
    // A page that is no longer present stays busy, so its buttons do not come back to life while
    // it goes away.
    if (present())
        setBusy(false);
}

// Shows the prompt and waits until answerConsent() or the destructor completes the promise. Only
// one prompt can be open: a second caller gets false at once instead of sharing the answer.
QCoro::Task<bool> LoginPageController::confirmAgreement()
{
    if (m_agreement)
        co_return true;
    if (m_consent) // a prompt is up already
        co_return false;
    QPointer<LoginPageController> self(this);
    m_consent = std::make_unique<QPromise<bool>>();
    m_consent->start();
    // Taken before the signals, because a handler may answer at once and answerConsent() then
    // moves the promise out of m_consent.
    QFuture<bool> answer = m_consent->future();
    Q_EMIT formChanged();
    Q_EMIT consentRequested();
    const bool agreed = co_await answer;
    if (!self || !agreed || !present())
        co_return false;
    setAgreement(true);
    co_return true;
}

void LoginPageController::answerConsent(bool agreed)
{
    if (!m_consent)
        return;
    // Moved out first, so listeners to formChanged see no open prompt and a second answer is
    // ignored.
    auto promise = std::move(m_consent);
    Q_EMIT formChanged();
    promise->addResult(agreed);
    promise->finish();
}

void LoginPageController::openPhoneLogin(bool passwordMode)
{
    if (m_busy || m_closed)
        return;
    setErrorKey(std::nullopt);
    m_passwordMode = passwordMode;
    m_passwordHidden = true;
    m_sheetOpen = true;
    // Decided once on opening and kept, so resizing the window does not change how back() treats
    // an open sheet.
    m_sheetIsPage = m_services.wide && m_services.wide();
    Q_EMIT sheetChanged();
    Q_EMIT sheetRequested(m_sheetIsPage);
}

void LoginPageController::sheetClosed()
{
    if (!m_sheetOpen)
        return;
    m_sheetOpen = false;
    Q_EMIT sheetChanged();
}

// Only asks the view to close; m_sheetOpen stays true until the view reports back through
// sheetClosed().
void LoginPageController::closePhoneLoginSheet()
{
    if (m_sheetOpen && !m_closed)
        Q_EMIT sheetCloseRequested();
}

void LoginPageController::exitAsGuest()
{
    if (m_busy || m_closed)
        return;
    setErrorKey(std::nullopt);
    // With a page below, this one closes with false. Otherwise there is nothing to return to and
    // the root page is put in its place; finish() is not used then, so m_closed is set by hand.
    if (!m_services.canPopPage || m_services.canPopPage()) {
        finish(false);
        return;
    }
    m_closed = true;
    if (m_services.replaceWithRoot)
        m_services.replaceWithRoot();
}

void LoginPageController::handleLogoTap()
{
    if (!m_services.toggleCaptchaProvider)
        return;
    // Taps one to four only count; the fifth switches the provider and resets the counter. There
    // is no time limit between taps.
    if (++m_logoTaps < logoTapsToSwitch)
        return;
    m_logoTaps = 0;
    const CaptchaProvider now = m_services.toggleCaptchaProvider();
    if (m_services.notify)
        m_services.notify(m_services.translate(
                              u"captcha.switched"_s, { { u"provider"_s, CaptchaProviders::wireValue(now) } }),
            switchNoticeMs);
}

// Reports the back action as handled on each path. A sheet shown as a page closes first, even
// during a provider sign-in; after that a running sign-in keeps the page open.
bool LoginPageController::back()
{
    if (m_closed)
        return true;
    if (m_sheetOpen && m_sheetIsPage) {
        closePhoneLoginSheet();
        return true;
    }
    if (m_busy)
        return true;
    finish(QVariant());
    return true;
}

void LoginPageController::setPhoneInput(const QString &text)
{
    // Always notifies: the field shows the formatted text even when it did not change.
    m_phone = LoginRules::formatPhoneInput(text);
    Q_EMIT formChanged();
}

void LoginPageController::setPasswordInput(const QString &text)
{
    if (m_password == text)
        return;
    m_password = text;
    Q_EMIT formChanged();
}

void LoginPageController::switchSheetMode()
{
    m_passwordMode = !m_passwordMode;
    // Going back to code mode forgets the typed password and hides it again, so returning to
    // password mode starts with an empty field.
    if (!m_passwordMode) {
        m_password.clear();
        m_passwordHidden = true;
        Q_EMIT formChanged();
    }
    Q_EMIT sheetChanged();
}

void LoginPageController::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    Q_EMIT sheetChanged();
}

void LoginPageController::toggleAgreement()
{
    setAgreement(!m_agreement);
}

void LoginPageController::openPrivacyPolicy()
{
    if (m_services.openPrivacyPolicy)
        m_services.openPrivacyPolicy();
}

// Consent comes before the puzzle, so a user who declines never sees one. An empty result means
// declined, page gone or no token, and only the last sets an error.
QCoro::Task<std::optional<QString>> LoginPageController::agreeAndSolveCaptcha()
{
    QPointer<LoginPageController> self(this);
    const bool agreed = co_await confirmAgreement();
    if (!self || !agreed || !present())
        co_return std::nullopt;
    std::optional<QString> token;
    if (m_services.requestCaptcha) {
        auto requestCaptcha = m_services.requestCaptcha;
        token = co_await requestCaptcha();
    }
    if (!self || !present())
        co_return std::nullopt;
    if (!token)
        setErrorKey(u"auth.error.captcha"_s);
    co_return token;
}

void LoginPageController::requestOtp()
{
    runRequestOtp();
}

QCoro::Task<> LoginPageController::runRequestOtp()
{
    if (requestRunning() || m_closed)
        co_return;
    if (!AuthService::isValidPhoneNumber(m_phone)) {
        setErrorKey(u"auth.phone.invalid"_s);
        co_return;
    }
    QPointer<LoginPageController> self(this);
    setRequesting(true);
    // Each later exit must release the form, or its buttons stay disabled. The QPointer makes this
    // harmless after the controller has been deleted.
    const auto done = [self] {
        if (self)
            self->setRequesting(false);
    };
    const std::optional<QString> token = co_await agreeAndSolveCaptcha();
    if (!self || !token) {
        done();
        co_return;
    }
    QPointer<AuthController> auth = m_auth;
    if (!auth) {
        done();
        co_return;
    }
    // Copied before sending, so the code page shows the number the code went to even if the field
    // is edited meanwhile.
    const QString phone = m_phone;
    const bool sent = co_await auth->sendOtp(*token, phone);
    if (!self || !sent || !present()) {
        done();
        co_return;
    }
    closePhoneLoginSheet();
    QVariant result;
    if (m_services.openOtpPage) {
        auto openOtpPage = m_services.openOtpPage;
        const QString formatted = AuthService::formatPhoneNumber(phone);
        // The request still counts as running while the code page is open, so no second code can
        // be requested from here.
        m_codePageOpen = true;
        Q_EMIT formChanged();
        result = co_await openOtpPage(formatted);
        if (self) {
            m_codePageOpen = false;
            Q_EMIT formChanged();
        }
    }
    if (!self)
        co_return;
    done();
    // Only a real boolean true counts. toBool() alone would also accept other types, such as the
    // number 1; a false or invalid result leaves the login page open.
    if (result.typeId() == QMetaType::Bool && result.toBool() && present())
        finish(true);
}

void LoginPageController::requestPasswordLogin()
{
    runRequestPasswordLogin();
}

// Does nothing while the form is incomplete, whereas requestPasswordLogin() sets an error that
// says what is wrong.
void LoginPageController::submitPassword()
{
    if (canPasswordLogin())
        runRequestPasswordLogin();
}

QCoro::Task<> LoginPageController::runRequestPasswordLogin()
{
    if (requestRunning() || m_closed)
        co_return;
    if (!AuthService::isValidPhoneNumber(m_phone)) {
        setErrorKey(u"auth.phone.invalid"_s);
        co_return;
    }
    if (m_password.trimmed().isEmpty()) {
        setErrorKey(u"auth.password.empty"_s);
        co_return;
    }
    QPointer<LoginPageController> self(this);
    setRequesting(true);
    const auto done = [self] {
        if (self)
            self->setRequesting(false);
    };
    const std::optional<QString> token = co_await agreeAndSolveCaptcha();
    if (!self || !token) {
        done();
        co_return;
    }
    QPointer<AuthController> auth = m_auth;
    if (!auth) {
        done();
        co_return;
    }
    // Read after consent and puzzle, so edits made during those steps are included.
    const QString password = m_password;
    const QString phone = m_phone;
    const bool signedIn = co_await auth->signInWithPhonePassword(*token, password, phone);
    // A failed sign-in keeps the password and the sheet, so the user can correct the entry and try
    // again.
    if (!self || !signedIn || !present()) {
        done();
        co_return;
    }
    bool usable = true;
    if (m_services.ensureUsable) {
        auto ensureUsable = m_services.ensureUsable;
        // This sign-in supplies no reactivation profile, so the account check starts with an empty
        // one.
        const std::optional<ReactivationProfile> none;
        usable = co_await ensureUsable(none);
    }
    if (!self)
        co_return;
    // Released before the result is examined, so the form works again when the account turns out
    // not to be usable.
    done();
    if (!usable || !present())
        co_return;
    m_password.clear();
    Q_EMIT formChanged();
    // Must come before finish(), because the close request is ignored once m_closed is set.
    closePhoneLoginSheet();
    finish(true);
}
