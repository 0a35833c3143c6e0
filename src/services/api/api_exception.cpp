/*
 * Formats API errors as text and holds the process-wide lookup for the translated outage message.
 * serviceUnavailableText() calls that lookup each time and falls back to English while none is set
 * or when it returns an empty string.
 */
#include "services/api/api_exception.h"

namespace {
std::function<QString()> &unavailableText()
{
    static std::function<QString()> text;
    return text;
}

QString orNull(std::optional<int> v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}
} // namespace

// m_what must stay declared after the other three members: members initialise in declaration order
// and toString() reads all three.
ApiException::ApiException(QString message, std::optional<int> statusCode, std::optional<int> code)
    : m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_code(code)
    , m_what(toString().toUtf8())
{ }

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(") + orNull(m_statusCode) + QStringLiteral(", ") + orNull(m_code)
        + QStringLiteral(", ") + m_message + QLatin1Char(')');
}

QString ApiException::serviceUnavailableText()
{
    if (const auto &text = unavailableText()) {
        if (const QString translated = text(); !translated.isEmpty())
            return translated;
    }
    return QStringLiteral("Service temporarily unavailable. Please try again later.");
}

void ApiException::setServiceUnavailableText(std::function<QString()> text)
{
    unavailableText() = std::move(text);
}
