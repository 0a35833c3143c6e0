/*
 * Checks a feedback form and stores what passes. answer() first walks the multipart parts, then
 * applies the checks in a fixed order, so a form with several problems reports just the first. An
 * oversized image or a missing description is an HTTP error, while the other refusals travel in an
 * envelope with their own code. Accepted reports are kept in a mutex-guarded array that received()
 * copies out.
 */
#include "demo_feedback.h"

#include "fake_auth_server.h"

#include <QJsonObject>
#include <QString>
#include <QTextBoundaryFinder>

namespace {

// Counts characters as a reader sees them: an "e" followed by a combining accent is one here but
// two in QString::size().
int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return text.isEmpty() ? 0 : n;
}

constexpr size_t maxImageBytes = 10 * 1024 * 1024;

} // namespace

void DemoFeedback::install(FakeBackend &backend, FakeAuthServer &auth)
{
    backend.on("POST", "/api/v1/feedback",
        [this, &auth](const FakeBackend::Request &req) { return answer(req, auth.userOf(req)); });
}

FakeBackend::Reply DemoFeedback::answer(const FakeBackend::Request &req, const std::string &user)
{
    using Reply = FakeBackend::Reply;
    QString description;
    QString contact;
    QJsonArray images;
    bool sawDescription = false;
    for (const FakeBackend::Part &part : req.parts) {
        if (part.name == "description") {
            // Trimmed before counting, so padding with spaces does not help to reach the minimum;
            // if the part is repeated, the last one wins.
            description = QString::fromStdString(part.content).trimmed();
            sawDescription = true;
        } else if (part.name == "contact") {
            contact = QString::fromStdString(part.content).trimmed();
        } else if (part.name == "images") {
            // An image of exactly 10485760 bytes passes. This returns from inside the loop, so it
            // comes before a missing description is noticed.
            if (part.content.size() > maxImageBytes)
                return Reply::error(413, 40013, QStringLiteral("Image size cannot exceed 10MB"));
            images.append(QJsonObject { { QStringLiteral("filename"), QString::fromStdString(part.filename) },
                { QStringLiteral("content_type"), QString::fromStdString(part.contentType) },
                { QStringLiteral("bytes"), qint64(part.content.size()) } });
        }
    }
    if (!sawDescription)
        return Reply::error(400, 40000, QStringLiteral("description is required"));
    if (images.size() > 3)
        // A refusal inside a success status: the form shows the message as it stands.
        return Reply::envelope(QJsonValue(), 40001, QStringLiteral("At most 3 images"));
    const int contactLength = graphemes(contact);
    if (contactLength < 6 || contactLength > 50)
        return Reply::envelope(
            QJsonValue(), 40002, QStringLiteral("Please leave a valid contact (6-50 characters)"));
    if (graphemes(description) < 10)
        return Reply::envelope(
            QJsonValue(), 40003, QStringLiteral("Please describe the issue in at least 10 characters"));

    QJsonObject report { { QStringLiteral("description"), description },
        { QStringLiteral("contact"), contact }, { QStringLiteral("images"), images },
        { QStringLiteral("user_id"), QString::fromStdString(user) } };
    std::lock_guard lock(m_mutex);
    // Numbered from 1. The size before the append plus one equals the size returned after it,
    // which holds because both happen under one lock.
    report.insert(QStringLiteral("id"), m_received.size() + 1);
    m_received.append(report);
    return Reply::envelope(QJsonObject { { QStringLiteral("id"), m_received.size() } });
}

QJsonArray DemoFeedback::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}
