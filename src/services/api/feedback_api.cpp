/*
 * Sends a feedback form with its images as one multipart POST and reads the reply's envelope
 * itself. submit() builds the request with requestFor(), awaits the client's send() and passes the
 * body to readAnswer(). A refusal inside a 2xx reply therefore comes back as an Answer, while
 * HTTP-level failures leave as exceptions.
 */
#include "services/api/feedback_api.h"

#include "services/api/api_path.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

FeedbackApi::FeedbackApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

QByteArray FeedbackApi::mediaTypeFor(const QString &fileName)
{
    // Only the text after the last dot counts, in any letter case: "a.b.PNG" gives image/png. No
    // dot or an unknown ending falls through to JPEG.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (ext == u"png")
        return "image/png";
    if (ext == u"gif")
        return "image/gif";
    if (ext == u"webp")
        return "image/webp";
    return "image/jpeg";
}

QString FeedbackApi::safeFileName(const QString &fileName)
{
    QString out;
    out.reserve(fileName.size());
    // A quote, backslash or control character could end or split a quoted file name in a part
    // header, so each becomes one underscore.
    for (const QChar c : fileName)
        out += (c == u'"' || c == u'\\' || c.category() == QChar::Other_Control) ? u'_' : c;
    return out.isEmpty() ? u"feedback.jpg"_s : out;
}

ApiRequest FeedbackApi::requestFor(const Submission &submission)
{
    ApiRequest request = ApiRequest::get(ApiPath::v1({ u"feedback"_s }));
    request.method = "POST";
    request.multipart.append({ "description", {}, {}, submission.description.toUtf8() });
    request.multipart.append({ "contact", {}, {}, submission.contact.trimmed().toUtf8() });
    // Images share one field name, and the media type comes from the original file name, not the
    // cleaned one.
    for (const Image &image : submission.images)
        request.multipart.append(
            { "images", safeFileName(image.fileName), mediaTypeFor(image.fileName), image.bytes });
    return request;
}

FeedbackApi::Answer FeedbackApi::readAnswer(const QByteArray &body)
{
    Answer answer;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return answer;
    const QJsonObject envelope = doc.object();
    const QJsonValue code = envelope.value(u"code"_s);
    // A missing code or the string "0" is not success and goes on to the message check.
    if (code.isDouble() && code.toDouble() == 0) {
        answer.accepted = true;
        return answer;
    }
    const QJsonValue message = envelope.value(u"message"_s);
    if (message.isString() && !message.toString().isEmpty())
        answer.message = message.toString();
    return answer;
}

QCoro::Task<FeedbackApi::Answer> FeedbackApi::submit(Submission submission)
{
    if (!m_client)
        throw ApiException(u"no API client"_s);
    const ApiResponse response = co_await m_client->send(requestFor(submission));
    co_return readAnswer(response.body);
}
