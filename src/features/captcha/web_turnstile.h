#pragma once

#include "services/captcha/turnstile.h"

#include <QPointer>
#include <QUrl>
#include <memory>

class QQmlEngine;
class QObject;

// The invisible web token view on Qt WebEngine. The QML file that imports QtWebEngine is
// created only here, so the web engine loads with the first token request, not at start.
class WebTurnstileView final : public TurnstileView {
    Q_OBJECT
public:
    WebTurnstileView(QQmlEngine *engine, QUrl component);
    ~WebTurnstileView() override;
    void start(const TurnstileSettings &settings) override;

    // The page the view loads: the widget in invisible mode, reporting through the title.
    static QString pageHtml(const TurnstileSettings &settings);

private Q_SLOTS:
    void onTitle(const QString &title);
    void onLoadFailed(const QString &error);

private:
    void finish(const QString &token, const QString &error);
    QPointer<QQmlEngine> m_engine;
    QUrl m_component;
    std::unique_ptr<QObject> m_window;
    bool m_done = false;
};

class WebTurnstileViewFactory final : public TurnstileViewFactory {
public:
    explicit WebTurnstileViewFactory(QUrl component = defaultComponent());
    ~WebTurnstileViewFactory() override;
    bool isWebViewRuntimeAvailable() const override { return true; }
    std::unique_ptr<TurnstileView> create() override;
    static QUrl defaultComponent();

private:
    QUrl m_component;
    std::unique_ptr<QQmlEngine> m_engine; // made at the first request
};
