/*
 * Runs sign-in, sign-out and profile changes through the auth service and mirrors the outcome as a
 * session, a busy flag and an error key that observers can bind to. Sessions arrive by two paths,
 * the gateway's listener and the results of the calls made here, and both end in setSession(). The
 * sign-in calls and logout() run between begin() and end(); the two profile updates touch neither
 * the busy flag nor the error. A controller may be destroyed during an await, so each call tests a
 * QPointer to itself before it uses members again.
 */
#include "services/auth/auth_controller.h"

#include "services/logger/log.h"

AuthController::AuthController(
    AuthService *service, std::function<QString(const QString &)> translate, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_translate(std::move(translate))
{
    AuthGateway *gateway = m_service->gateway();
    // Before the first state arrives the client's current session stands in for it.
    if (!gateway->hasLatest())
        setSession(gateway->currentSession());
    // subscribe() calls the listener at once when a session state is already held, so the session
    // is set by the end of the constructor either way. Passing this as context ends the connection
    // with the controller.
    gateway->subscribe(this, [this](AuthSessionPtr s) {
        if (s && !s->userId.isEmpty())
            Log::info(QStringLiteral("Auth session changed user=") + s->userId);
        setSession(std::move(s));
    });
}

void AuthController::setSession(AuthSessionPtr session)
{
    // Sessions compare by identity: every new object notifies; none notifies only after one.
    if (m_assigned && session == m_session)
        return;
    // Lets a first null through: m_session starts out null, so the comparison alone would swallow
    // it and observers would not hear that nobody is signed in.
    m_assigned = true;
    // Assigned before the signal, so handlers that read the properties see the new session.
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

// Clears the previous error first, so an old message does not stay up while the new request runs.
void AuthController::begin()
{
    setError(std::nullopt);
    if (!m_busy) {
        m_busy = true;
        Q_EMIT busyChanged();
    }
}

// Must be reached on each exit after begin() while the controller lives, early refusals included,
// or busy stays true.
void AuthController::end()
{
    if (m_busy) {
        m_busy = false;
        Q_EMIT busyChanged();
    }
}

// Holds the key, not the text: error() translates it on each read. Setting the same key again
// emits nothing.
void AuthController::setError(std::optional<QString> key)
{
    if (m_error == key)
        return;
    m_error = std::move(key);
    Q_EMIT errorChanged();
}

// Matches on the lower-cased message, so the patterns must be lower case. Captcha is tested first
// and wins when a message also mentions the credentials.
QString AuthController::passwordErrorKey(const AuthException &e)
{
    const QString message = e.message().toLower();
    if (e.code() == QStringLiteral("captcha_failed") || message.contains(QLatin1String("captcha")))
        return QStringLiteral("auth.error.captcha");
    if (message.contains(QLatin1String("invalid login credentials")))
        return QStringLiteral("auth.password.invalidCredentials");
    if (message.contains(QLatin1String("phone not confirmed")))
        return QStringLiteral("auth.password.phoneNotConfirmed");
    return QStringLiteral("auth.password.loginFailed");
}

QString AuthController::loggable(const QString &detail, const QStringList &secrets)
{
    QString out = detail;
    for (const QString &secret : secrets) {
        const QString s = secret.trimmed();
        // Very short values would blot out unrelated text, and an empty one would match between
        // all characters, so anything under three is left alone.
        if (s.size() >= 3)
            out.replace(s, QStringLiteral("[redacted]"));
    }
    return out;
}

QCoro::Task<bool> AuthController::sendOtp(QString captchaToken, QString phone)
{
    QPointer<AuthController> self(this);
    begin();
    // Masked before the await, so the later log lines need nothing from the controller for it.
    const QString m = masked(phone);
    Log::info(QStringLiteral("Auth send OTP requested phone=") + m);
    if (!isValidPhoneNumber(phone)) {
        Log::warning(QStringLiteral("Auth send OTP rejected invalid phone=") + m);
        setError(QStringLiteral("auth.phone.invalid"));
        end();
        co_return false;
    }
    bool ok = true;
    try {
        co_await m_service->sendOtp(captchaToken, phone);
    } catch (const std::exception &e) {
        // The handler only records the failure; error and busy change below, once the controller
        // is known to be alive.
        ok = false;
        if (self)
            Log::warning(QStringLiteral("Auth send OTP failed phone=%1 %2")
                             .arg(m,
                                 loggable(QString::fromUtf8(e.what()),
                                     { captchaToken, phone, formatPhoneNumber(phone) })));
    }
    // Without a controller there is no state left to update, but the caller still gets the real
    // result of the request.
    if (!self)
        co_return ok;
    if (ok)
        Log::info(QStringLiteral("Auth send OTP succeeded phone=") + m);
    else
        setError(QStringLiteral("auth.error.send"));
    end();
    co_return ok;
}

QCoro::Task<bool> AuthController::verifyOtp(QString code, QString phone)
{
    QPointer<AuthController> self(this);
    begin();
    const QString m = masked(phone);
    Log::info(QStringLiteral("Auth verify OTP requested phone=") + m);
    // The length is taken after trimming: "12345 " counts as five and is refused without a
    // request.
    if (code.trimmed().size() != 6) {
        Log::warning(QStringLiteral("Auth verify OTP rejected incomplete code"));
        setError(QStringLiteral("auth.otp.incomplete"));
        end();
        co_return false;
    }
    AuthSessionPtr result;
    bool failed = false;
    try {
        result = co_await m_service->verifyOtp(phone, code);
    } catch (const std::exception &e) {
        failed = true;
        if (self)
            Log::warning(
                QStringLiteral("Auth verify OTP failed phone=%1 %2")
                    .arg(
                        m, loggable(QString::fromUtf8(e.what()), { code, phone, formatPhoneNumber(phone) })));
    }
    // Reports false even if the code was accepted, because this controller can no longer take the
    // session.
    if (!self)
        co_return false;
    if (failed) {
        setError(QStringLiteral("auth.error.verify"));
        end();
        co_return false;
    }
    // The gateway may already have published this sign-in as a separate AuthSession object.
    // Sessions compare by identity, so observers can be notified twice for one sign-in.
    setSession(result);
    Log::info(QStringLiteral("Auth verify OTP completed phone=%1 hasSession=%2")
                  .arg(m, result ? u"true"_qs : u"false"_qs));
    end();
    // A call that succeeds without a session returns false and sets no error key.
    co_return result != nullptr;
}

QCoro::Task<bool> AuthController::signInWithPhonePassword(
    QString captchaToken, QString password, QString phone)
{
    QPointer<AuthController> self(this);
    begin();
    const QString m = masked(phone);
    Log::info(QStringLiteral("Auth password login requested phone=") + m);
    if (!isValidPhoneNumber(phone)) {
        Log::warning(QStringLiteral("Auth password login rejected invalid phone=") + m);
        setError(QStringLiteral("auth.phone.invalid"));
        end();
        co_return false;
    }
    // Only the test trims; the password is handed to the service as typed, with any spaces around
    // it.
    if (password.trimmed().isEmpty()) {
        Log::warning(QStringLiteral("Auth password login rejected empty password"));
        setError(QStringLiteral("auth.password.empty"));
        end();
        co_return false;
    }
    AuthSessionPtr result;
    std::optional<QString> errorKey;
    try {
        result = co_await m_service->signInWithPassword(captchaToken, password, phone);
    } catch (const AuthException &e) {
        // Handlers are tried in order, so this typed one stands first: only an AuthException has a
        // code and message to map to a precise key.
        errorKey = passwordErrorKey(e);
        if (self)
            Log::warning(
                QStringLiteral("Auth password login failed phone=%1 %2")
                    .arg(m,
                        loggable(e.describe(), { password, captchaToken, phone, formatPhoneNumber(phone) })));
    } catch (const std::exception &e) {
        errorKey = QStringLiteral("auth.password.loginFailed");
        if (self)
            Log::warning(QStringLiteral("Auth password login failed phone=%1 %2")
                             .arg(m,
                                 loggable(QString::fromUtf8(e.what()),
                                     { password, captchaToken, phone, formatPhoneNumber(phone) })));
    }
    if (!self)
        co_return false;
    if (errorKey) {
        setError(errorKey);
        end();
        co_return false;
    }
    setSession(result);
    Log::info(QStringLiteral("Auth password login completed phone=%1 hasSession=%2")
                  .arg(m, result ? u"true"_qs : u"false"_qs));
    end();
    co_return result != nullptr;
}

QCoro::Task<> AuthController::logout()
{
    QPointer<AuthController> self(this);
    begin();
    Log::info(QStringLiteral("Auth logout requested"));
    // Held so that busy can be cleared first and the caller still gets the original exception,
    // even when the controller has gone.
    std::exception_ptr failure;
    try {
        co_await m_service->gateway()->signOut();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (failure) {
            // A failed logout keeps the current session and sets no error key; the caller learns
            // of it from the exception.
            Log::warning(QStringLiteral("Auth logout failed"));
        } else {
            setSession(nullptr);
            Log::info(QStringLiteral("Auth logout succeeded"));
        }
        end();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> AuthController::updateNickname(QString nickname)
{
    QPointer<AuthController> self(this);
    // A blank name is refused without a request, a log line or an error key; false is the only
    // sign.
    if (nickname.trimmed().isEmpty())
        co_return false;
    Log::info(QStringLiteral("Auth nickname update requested"));
    AuthSessionPtr result;
    try {
        result = co_await m_service->updateNickname(nickname);
    } catch (const std::exception &) {
        if (self)
            Log::warning(QStringLiteral("Auth nickname update failed"));
        co_return false;
    }
    // An update that returns no session counts as failed and leaves the current one in place.
    if (!self || !result)
        co_return false;
    setSession(result);
    Log::info(QStringLiteral("Auth nickname update succeeded"));
    co_return true;
}

QCoro::Task<bool> AuthController::updateAvatarUrl(QString url)
{
    QPointer<AuthController> self(this);
    if (url.trimmed().isEmpty())
        co_return false;
    Log::info(QStringLiteral("Auth avatar update requested"));
    AuthSessionPtr result;
    try {
        result = co_await m_service->updateAvatarUrl(url);
    } catch (const std::exception &) {
        if (self)
            Log::warning(QStringLiteral("Auth avatar update failed"));
        co_return false;
    }
    if (!self || !result)
        co_return false;
    // The new object differs by identity, so observers reread avatarUrl even when its text is
    // unchanged.
    setSession(result);
    Log::info(QStringLiteral("Auth avatar update succeeded"));
    co_return true;
}
