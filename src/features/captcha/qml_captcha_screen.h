#pragma once

#include "services/captcha/captcha_service.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "features/captcha/slider_captcha_session.h"

// The captcha frame's screen on a QML page: the puzzle dialog or sheet on the page's window,
// the loading box and the notice. The page counts as present while it exists in a window.
class QmlCaptchaScreen final : public CaptchaScreen {
public:
    static constexpr double maxWidth = 420;
    QmlCaptchaScreen(QQuickItem *page, CaptchaService *service);
    ~QmlCaptchaScreen() override;

    bool isPresent() const override;
    QCoro::Task<std::optional<QString>> showSlider(SliderCaptchaPresentation presentation,
        SliderCaptchaLabels labels, std::function<bool(const QString &)> onError) override;
    void showLoading(const QString &text) override;
    void hideLoading() override;
    void showNotice(const QString &title, const QString &text, int durationMs) override;

    // The open puzzle's session (tests follow its phases), or null.
    SliderCaptchaSession *currentSession() const { return m_session; }
    QObject *currentPopup() const { return m_popup; }

private:
    QObject *createPopup(const QString &file, const QVariantMap &properties);
    QPointer<QQuickItem> m_page;
    QPointer<CaptchaService> m_service;
    QPointer<SliderCaptchaSession> m_session;
    QPointer<QObject> m_popup;
    QPointer<QObject> m_loading;
};

// QML's way to ask for a captcha token: `CaptchaRequest { id: captcha; page: root }`, then
// `captcha.request()`; `finished(token)` gives the token or "" (none). Wide windows get the
// dialog, compact ones the bottom sheet.
class CaptchaRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    explicit CaptchaRequest(QObject *parent = nullptr);
    QQuickItem *page() const { return m_page; }
    void setPage(QQuickItem *page);
    bool running() const { return m_running; }
    Q_INVOKABLE void request();
    // The service every request asks (the wiring sets it once it is built); none: a request
    // finishes at once with no token.
    static void setService(CaptchaService *service);

Q_SIGNALS:
    void pageChanged();
    void runningChanged();
    void finished(const QString &token);

private:
    QCoro::Task<> run();
    QPointer<QQuickItem> m_page;
    bool m_running = false;
};
