#pragma once

#include "services/captcha/slider_captcha_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

class ApiClient;

// The two backend calls of the slider captcha. Failures throw SliderCaptchaException.
class SliderCaptchaClient {
public:
    virtual ~SliderCaptchaClient() = default;
    virtual QCoro::Task<SliderChallenge> generate(QString scene) = 0;
    virtual QCoro::Task<SliderVerifyResult> verify(QString token, QList<SliderTrailPoint> trail, int x, int y)
        = 0;
};

// On the backend client, so the calls carry the identity headers and the access token.
// generate: any non-2xx answer fails. verify: every answer below 500 is read as a result
// (a 4xx with a result body is a wrong answer); 500 and above, or no answer, fail.
class HttpSliderCaptchaClient final : public SliderCaptchaClient {
public:
    HttpSliderCaptchaClient(ApiClient *client, QString basePath);

    QCoro::Task<SliderChallenge> generate(QString scene) override;
    QCoro::Task<SliderVerifyResult> verify(
        QString token, QList<SliderTrailPoint> trail, int x, int y) override;

private:
    QPointer<ApiClient> m_client;
    QString m_basePath;
};
