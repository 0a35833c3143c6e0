#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

// A failure of the slider captcha's backend calls or of reading their answers. Its message is
// what the puzzle's error state carries.
class SliderCaptchaException : public std::exception {
public:
    explicit SliderCaptchaException(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    { }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// One puzzle: a background with a gap and the square piece that fills it.
struct SliderChallenge {
    QString token;
    QByteArray background; // decoded picture bytes
    QByteArray slider;
    int startX = 0;
    int startY = 0;
    int width = 0; // picture pixels
    int height = 0;
    int sliderSize = 0;

    // Every key is required; the numbers must be JSON numbers (a fraction is dropped).
    // Throws SliderCaptchaException.
    static SliderChallenge fromJson(const QJsonObject &json);
};

struct SliderVerifyResult {
    bool pass = false;
    std::optional<QString> ticket;
    std::optional<QString> reason;

    // "ticket" and "reason" are strings or null; another type throws SliderCaptchaException.
    static SliderVerifyResult fromJson(const QJsonObject &json);
};

struct SliderTrailPoint {
    qint64 t = 0; // ms since the drag started
    int x = 0;
    int y = 0;
    QJsonObject toJson() const;
    bool operator==(const SliderTrailPoint &) const = default;
};

namespace SliderCaptchaWire {
QJsonArray trailJson(const QList<SliderTrailPoint> &trail);
// The object an answer is read from: "data" when it is an object, else the body itself.
QJsonObject answerObject(const QJsonValue &body);
} // namespace SliderCaptchaWire
