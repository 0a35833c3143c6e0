#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

// Failures of the auth client. One class with a kind, so a catch site can tell a transient
// failure (keep the session) from a refusal (sign out).
class AuthException : public std::exception {
public:
    enum class Kind { Plain, Api, WeakPassword, RetryableFetch, Unknown, SessionMissing };

    AuthException(QString message, std::optional<QString> statusCode = std::nullopt,
        std::optional<QString> code = std::nullopt, Kind kind = Kind::Plain);

    static AuthException api(const QString &message, int status, std::optional<QString> code);
    static AuthException weakPassword(const QString &message, int status, QStringList reasons);
    static AuthException retryable(const QString &message, std::optional<int> status);
    static AuthException unknown(const QString &message, std::optional<int> status, QString originalError);
    static AuthException sessionMissing();

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const std::optional<QString> &statusCode() const { return m_statusCode; }
    const std::optional<QString> &code() const { return m_code; }
    const QStringList &reasons() const { return m_reasons; }
    const QString &originalError() const { return m_originalError; }

    // Network, server and rate-limit failures: the session must survive them.
    bool isTransient() const;
    // "AuthApiException(message: ..., statusCode: ..., code: ...)"
    QString describe() const;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const AuthException &o) const
    {
        return m_message == o.m_message && m_statusCode == o.m_statusCode && m_code == o.m_code;
    }

private:
    Kind m_kind;
    QString m_message;
    std::optional<QString> m_statusCode;
    std::optional<QString> m_code;
    QStringList m_reasons;
    QString m_originalError;
    QByteArray m_what;
};

// A 2xx answer whose session or user object is malformed: not an auth error.
class AuthDecodeError : public std::exception {
public:
    explicit AuthDecodeError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    { }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
