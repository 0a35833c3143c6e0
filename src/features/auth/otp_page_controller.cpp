/*
 * Runs the code page from the first countdown to the closing result. Verification and resend are
 * coroutines that wait on the sign-in controller and the service callbacks, and the page can close
 * or be destroyed during each wait, so they check for that before touching members again. Errors
 * come from two sources, the page's own key and the controller's text. A countdown gates the
 * resend and restarts after each successful one.
 */
#include "features/auth/otp_page_controller.h"

#include "services/auth/auth_controller.h"

using namespace Qt::StringLiterals;

QString OtpPageController::readPhoneNumber(const QVariant &arguments)
{
    if (arguments.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant v = arguments.toMap().value(u"phoneNumber"_s);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

OtpPageController::OtpPageController(Services services, QString phoneNumber, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_auth(m_services.auth)
    , m_ticker(std::move(m_services.ticker))
    , m_phone(std::move(phoneNumber))
{
    // The ticker was moved out of m_services in the initializer list, so from here on m_ticker is
    // its only owner. It must exist before startCountdown() runs below.
    if (!m_ticker)
        m_ticker = std::make_unique<QTimerTicker>();
    if (m_auth) {
        connect(m_auth, &AuthController::errorChanged, this, &OtpPageController::errorChanged);
        connect(m_auth, &AuthController::busyChanged, this, &OtpPageController::busyChanged);
    }
    startCountdown();
}

OtpPageController::~OtpPageController()
{
    m_closed = true;
    m_ticker->stop();
}

QString OtpPageController::sentTo() const
{
    return m_services.translate(
        u"auth.otp.sentTo"_s, { { u"phone"_s, AuthService::maskPhoneNumber(m_phone) } });
}

QString OtpPageController::errorText() const
{
    // The page's own error hides the controller's until an edit of the code clears it.
    if (m_ownError)
        return m_services.translate(*m_ownError);
    return m_auth ? m_auth->error() : QString();
}

bool OtpPageController::requestRunning() const
{
    // m_resending covers the captcha wait, when the controller has no request of its own running
    // yet.
    return m_resending || (m_auth && m_auth->busy());
}

void OtpPageController::startCountdown()
{
    m_ticker->stop();
    m_secondsLeft = countdownSeconds;
    m_canResend = false;
    Q_EMIT countdownChanged();
    m_ticker->start(1000, [this] { tick(); });
}

void OtpPageController::tick()
{
    if (m_closed) {
        m_ticker->stop();
        return;
    }
    // Starting at 60, the first 59 ticks count down to 1; the 60th sets 0, stops the ticker and
    // enables the resend.
    if (m_secondsLeft > 1) {
        --m_secondsLeft;
    } else {
        m_ticker->stop();
        m_secondsLeft = 0;
        m_canResend = true;
    }
    Q_EMIT countdownChanged();
}

void OtpPageController::setOwnError(const std::optional<QString> &key)
{
    if (m_ownError == key)
        return;
    m_ownError = key;
    Q_EMIT errorChanged();
}

void OtpPageController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void OtpPageController::clearInputs()
{
    if (!m_code.isEmpty()) {
        m_code.clear();
        Q_EMIT codeChanged();
        // canVerify has no signal of its own and is bound to busyChanged, so a changed code has to
        // emit that too.
        Q_EMIT busyChanged(); // canVerify
    }
    Q_EMIT clearRequested();
}

void OtpPageController::finish(const QVariant &result)
{
    if (m_closed)
        return;
    // Set before the close callback runs, so a nested or later call returns early and the result
    // is delivered at most once.
    m_closed = true;
    m_ticker->stop();
    if (m_services.close)
        m_services.close(result);
}

void OtpPageController::onCodeChanged(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    if (digits != m_code) {
        m_code = digits;
        Q_EMIT codeChanged();
        Q_EMIT busyChanged(); // canVerify
    }
    setOwnError(std::nullopt);
}

void OtpPageController::verify()
{
    // A QCoro task starts at once and runs on after its handle is dropped, so the result can be
    // ignored here.
    runVerify();
}

QCoro::Task<> OtpPageController::runVerify()
{
    if (m_closed || m_busy || requestRunning())
        co_return;
    if (m_code.size() != codeLength) {
        setOwnError(u"auth.otp.incomplete"_s);
        co_return;
    }
    QPointer<AuthController> auth = m_auth;
    if (!auth)
        co_return;
    QPointer<OtpPageController> self(this);
    const QString code = m_code;
    const QString phone = m_phone;
    const bool verified = co_await auth->verifyOtp(code, phone);
    // self is tested first because m_closed is itself a member and can't be read once the page is
    // destroyed.
    if (!self || m_closed)
        co_return;
    if (!verified) {
        clearInputs();
        co_return;
    }
    // Busy covers only the account check, during which back() refuses to close the page; the code
    // request before it shows through requestRunning().
    setBusy(true);
    bool usable = true;
    if (m_services.ensureUsable) {
        // The copy lives in the coroutine frame, so the callable outlives the page if that is
        // destroyed during the wait.
        auto ensureUsable = m_services.ensureUsable;
        const std::optional<ReactivationProfile> none;
        usable = co_await ensureUsable(none);
    }
    if (!self || m_closed)
        co_return;
    setBusy(false);
    if (usable)
        finish(true);
}

void OtpPageController::resendOtp()
{
    runResend();
}

QCoro::Task<> OtpPageController::runResend()
{
    if (m_closed || !m_canResend || requestRunning())
        co_return;
    QPointer<OtpPageController> self(this);
    m_resending = true;
    Q_EMIT busyChanged();
    std::optional<QString> token;
    if (m_services.requestCaptcha) {
        auto requestCaptcha = m_services.requestCaptcha;
        token = co_await requestCaptcha();
    }
    if (!self)
        co_return;
    // Cleared before sendOtp, whose own run is then reported by the controller's busy state.
    // Without a captcha service the token stays empty and ends in the captcha error below.
    m_resending = false;
    Q_EMIT busyChanged();
    if (m_closed)
        co_return;
    if (!token) {
        setOwnError(u"auth.error.captcha"_s);
        co_return;
    }
    QPointer<AuthController> auth = m_auth;
    if (!auth)
        co_return;
    const QString phone = m_phone;
    const bool sent = co_await auth->sendOtp(*token, phone);
    // A failed send leaves the countdown alone, so m_canResend stays true and the user can try
    // again at once.
    if (!self || m_closed || !sent)
        co_return;
    clearInputs();
    startCountdown();
}

bool OtpPageController::back()
{
    // Returns true even when it refuses, so the caller treats the back action as handled.
    if (m_closed || m_busy)
        return true;
    finish(QVariant());
    return true;
}
