/*
 * Sends the slider puzzle's two POST requests and turns each answer into a model object. Both
 * methods send through ApiClient, pick the JSON with bodyOf, unwrap it with answerObject and parse
 * it with fromJson. Call errors are rethrown as SliderCaptchaException with normalized text; parse
 * errors already have that type.
 */
#include "services/captcha/slider_captcha_client.h"

#include "services/api/api_client.h"

#include <QJsonDocument>

namespace {

QString failureText(std::exception_ptr error)
{
    return ApiClient::normalizeError(error).message();
}

// The decoded body, also when the answer did not declare a JSON type.
QJsonValue bodyOf(const QJsonValue &json, const QByteArray &bytes)
{
    if (!json.isUndefined())
        return json;
    // Unreadable text or an array gives null, which answerObject turns into an empty object.
    // generate then fails on the missing token, while verify reads the answer as not passed.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
}

} // namespace

HttpSliderCaptchaClient::HttpSliderCaptchaClient(ApiClient *client, QString basePath)
    : m_client(client)
    , m_basePath(std::move(basePath))
{ }

QCoro::Task<SliderChallenge> HttpSliderCaptchaClient::generate(QString scene)
{
    // The QPointer turns null once the ApiClient is destroyed, so this is reported like a failed
    // call.
    if (!m_client)
        throw SliderCaptchaException(QStringLiteral("Network error"));
    const ApiRequest request = ApiRequest::post(
        m_basePath + QStringLiteral("/slider/generate"), QJsonObject { { QStringLiteral("scene"), scene } });
    std::exception_ptr error;
    QJsonValue body;
    try {
        const ApiResponse response = co_await m_client->send(request);
        body = bodyOf(response.json, response.body);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        throw SliderCaptchaException(failureText(error));
    co_return SliderChallenge::fromJson(SliderCaptchaWire::answerObject(body));
}

QCoro::Task<SliderVerifyResult> HttpSliderCaptchaClient::verify(
    QString token, QList<SliderTrailPoint> trail, int x, int y)
{
    if (!m_client)
        throw SliderCaptchaException(QStringLiteral("Network error"));
    const QJsonObject json { { QStringLiteral("token"), token }, { QStringLiteral("x"), x },
        { QStringLiteral("y"), y }, { QStringLiteral("trail"), SliderCaptchaWire::trailJson(trail) } };
    const ApiRequest request = ApiRequest::post(m_basePath + QStringLiteral("/slider/verify"), json);
    std::exception_ptr error;
    QJsonValue body;
    try {
        const ApiResponse response = co_await m_client->send(request);
        body = bodyOf(response.json, response.body);
    } catch (const HttpFailure &failure) {
        // A 400 with {"pass": false} becomes a normal result and counts as a wrong answer; a 503,
        // or a failure without a status, stays an error.
        if (failure.status && *failure.status < 500)
            body = bodyOf(failure.json, failure.body);
        else
            error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        throw SliderCaptchaException(failureText(error));
    co_return SliderVerifyResult::fromJson(SliderCaptchaWire::answerObject(body));
}
