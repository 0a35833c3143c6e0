#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The one error of the API layer: the backend's (or a fixed) message, the HTTP status of the
// failed call and the backend code, each absent when there was none.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt,
        std::optional<int> code = std::nullopt);

    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    std::optional<int> code() const { return m_code; }

    // "ApiException(<status>, <code>, <message>)", absent values written as null.
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

    // The translated "service unavailable" text (English until start-up installs the lookup).
    static QString serviceUnavailableText();
    static void setServiceUnavailableText(std::function<QString()> text);

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::optional<int> m_code;
    QByteArray m_what;
};
