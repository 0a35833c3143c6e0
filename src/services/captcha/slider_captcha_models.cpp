/*
 * Converts the backend's JSON to structs and the drag trail to JSON. Challenge parsing is strict:
 * the field helpers throw at the first missing or mistyped key, so a returned SliderChallenge has
 * all its fields filled. Verify parsing treats an odd "pass" as false but still rejects mistyped
 * texts. answerObject finds the object that both parsers read.
 */
#include "services/captcha/slider_captcha_models.h"

#include <cmath>
#include <limits>

namespace {

QString textField(const QJsonObject &json, const char *key)
{
    // An absent key yields an undefined value and fails the same test as a wrong type; an empty
    // string is accepted.
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString())
        throw SliderCaptchaException(
            QStringLiteral("slider challenge: \"%1\" is missing").arg(QLatin1String(key)));
    return v.toString();
}

int intField(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::abs(d) > double(std::numeric_limits<int>::max()))
        throw SliderCaptchaException(
            QStringLiteral("slider challenge: \"%1\" is missing").arg(QLatin1String(key)));
    return int(std::trunc(d));
}

QByteArray pictureField(const QJsonObject &json, const char *key)
{
    // Without the abort option Qt skips invalid characters and would return damaged bytes. Only
    // the encoding is checked here, not whether the bytes form a picture.
    const auto decoded = QByteArray::fromBase64Encoding(
        textField(json, key).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw SliderCaptchaException(
            QStringLiteral("slider challenge: \"%1\" is not base64").arg(QLatin1String(key)));
    return *decoded;
}

std::optional<QString> optionalText(const QJsonObject &json, const char *key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    // An absent key and an explicit null both mean no text.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw SliderCaptchaException(
            QStringLiteral("slider verify: \"%1\" is not text").arg(QLatin1String(key)));
    return v.toString();
}

} // namespace

SliderChallenge SliderChallenge::fromJson(const QJsonObject &json)
{
    SliderChallenge c;
    c.token = textField(json, "token");
    c.background = pictureField(json, "background");
    c.slider = pictureField(json, "slider");
    c.startX = intField(json, "start_x");
    c.startY = intField(json, "start_y");
    c.width = intField(json, "width");
    c.height = intField(json, "height");
    c.sliderSize = intField(json, "slider_size");
    // The view divides by the width and clamps the piece inside the picture.
    if (c.width <= 0 || c.height <= 0 || c.sliderSize <= 0)
        throw SliderCaptchaException(QStringLiteral("slider challenge: empty picture or piece"));
    return c;
}

SliderVerifyResult SliderVerifyResult::fromJson(const QJsonObject &json)
{
    SliderVerifyResult r;
    // Only a JSON true passes; an absent key, 1 or the string "true" all count as not passed.
    r.pass = json.value(QLatin1String("pass")) == QJsonValue(true);
    r.ticket = optionalText(json, "ticket");
    r.reason = optionalText(json, "reason");
    return r;
}

QJsonObject SliderTrailPoint::toJson() const
{
    return QJsonObject { { QStringLiteral("t"), t }, { QStringLiteral("x"), x }, { QStringLiteral("y"), y } };
}

namespace SliderCaptchaWire {

QJsonArray trailJson(const QList<SliderTrailPoint> &trail)
{
    QJsonArray a;
    for (const auto &p : trail)
        a.append(p.toJson());
    return a;
}

QJsonObject answerObject(const QJsonValue &body)
{
    // A body that is not an object becomes an empty one, leaving it to the parser to reject it or
    // read defaults.
    const QJsonObject o = body.toObject();
    const QJsonValue data = o.value(QLatin1String("data"));
    return data.isObject() ? data.toObject() : o;
}

} // namespace SliderCaptchaWire
