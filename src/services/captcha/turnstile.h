#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

struct TurnstileSettings {
    QString siteKey;
    QString action = QStringLiteral("sms");
    QUrl pageBaseUrl; // the production API origin, whichever environment is selected
};

// One invisible token request. The web-engine form lives in the App layer and loads the web
// engine only when it is first made; tests give a fake.
class TurnstileView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(const TurnstileSettings &settings) = 0;

Q_SIGNALS:
    // Exactly once: a token (possibly empty), or a non-empty error text.
    void finished(const QString &token, const QString &error);
};

class TurnstileViewFactory {
public:
    virtual ~TurnstileViewFactory() = default;
    virtual bool isWebViewRuntimeAvailable() const = 0;
    // Null when no view can be made.
    virtual std::unique_ptr<TurnstileView> create() = 0;
};

namespace TurnstileUtils {
constexpr int timeLimitMs = 10000;
inline const QString defaultSiteKey = QStringLiteral("0x7QkdRtz3MwnPbe8YuGhLc2");
// A non-empty token, or none (logged: empty token, time out, view error, other failure). The
// view is disposed in every case.
QCoro::Task<std::optional<QString>> getCaptchaToken(
    TurnstileViewFactory *factory, TurnstileSettings settings, int timeoutMs = timeLimitMs);
} // namespace TurnstileUtils
