/*
 * Builds the auth client's exceptions and their printable text. The static factories pick a kind
 * and all go through one constructor, which stores the text as UTF-8 bytes so that what() can hand
 * out a pointer without allocating. The kind then decides the wording in describe() and takes part
 * in isTransient().
 */
#include "auth_client/auth_exception.h"

AuthException::AuthException(
    QString message, std::optional<QString> statusCode, std::optional<QString> code, Kind kind)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_statusCode(std::move(statusCode))
    , m_code(std::move(code))
{
    // Done in the body, when the message, status, code and kind are all set, because describe()
    // reads them.
    m_what = describe().toUtf8();
}

AuthException AuthException::api(const QString &message, int status, std::optional<QString> code)
{
    return AuthException(message, QString::number(status), std::move(code), Kind::Api);
}

AuthException AuthException::weakPassword(const QString &message, int status, QStringList reasons)
{
    AuthException e(message, QString::number(status), QStringLiteral("weak_password"), Kind::WeakPassword);
    e.m_reasons = std::move(reasons);
    // The constructor rendered the text while the reasons were still empty, so it would read
    // "reasons: []". Rendering again brings them in.
    e.m_what = e.describe().toUtf8();
    return e;
}

// A missing status stays missing and prints as null, while 503 is stored as the text "503".
AuthException AuthException::retryable(const QString &message, std::optional<int> status)
{
    return AuthException(message, status ? std::optional<QString>(QString::number(*status)) : std::nullopt,
        std::nullopt, Kind::RetryableFetch);
}

AuthException AuthException::unknown(const QString &message, std::optional<int> status, QString originalError)
{
    AuthException e(message, status ? std::optional<QString>(QString::number(*status)) : std::nullopt,
        std::nullopt, Kind::Unknown);
    e.m_originalError = std::move(originalError);
    // Same as in weakPassword(): the original error was set after the first rendering.
    e.m_what = e.describe().toUtf8();
    return e;
}

AuthException AuthException::sessionMissing()
{
    // The 400 is a constant set here, not an answer from a server.
    return AuthException(
        QStringLiteral("Auth session missing!"), QStringLiteral("400"), std::nullopt, Kind::SessionMissing);
}

bool AuthException::isTransient() const
{
    // The kind is tested first, so a retryable failure without any status is transient too.
    // Otherwise the status decides: an Api failure with 429 is transient, one with 401 is not, and
    // a missing status equals neither text.
    if (m_kind == Kind::RetryableFetch)
        return true;
    // A time-out or a rate limit says nothing about the refresh token itself.
    return m_statusCode == QStringLiteral("408") || m_statusCode == QStringLiteral("429");
}

QString AuthException::describe() const
{
    const auto opt = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); };
    switch (m_kind) {
    // arg() with several texts fills all places in one pass, so a "%2" inside a server message
    // stays as it is. Chained calls could replace it.
    case Kind::Api:
        return QStringLiteral("AuthApiException(message: %1, statusCode: %2, code: %3)")
            .arg(m_message, opt(m_statusCode), opt(m_code));
    case Kind::WeakPassword:
        return QStringLiteral("AuthWeakPasswordException(message: %1, statusCode: %2, reasons: [%3])")
            .arg(m_message, opt(m_statusCode), m_reasons.join(QStringLiteral(", ")));
    case Kind::RetryableFetch:
        return QStringLiteral("AuthRetryableFetchException(message: %1, statusCode: %2)")
            .arg(m_message, opt(m_statusCode));
    case Kind::Unknown:
        return QStringLiteral("AuthUnknownException(message: %1, originalError: %2, statusCode: %3)")
            .arg(m_message, m_originalError, opt(m_statusCode));
    case Kind::SessionMissing:
        return QStringLiteral("AuthSessionMissingException(message: %1, statusCode: %2)")
            .arg(m_message, opt(m_statusCode));
    // Listed by name instead of using a default case, so the compiler can warn when a new kind is
    // not handled.
    case Kind::Plain:
        break;
    }
    return QStringLiteral("AuthException(message: %1, statusCode: %2, code: %3)")
        .arg(m_message, opt(m_statusCode), opt(m_code));
}
