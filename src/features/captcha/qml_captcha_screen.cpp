/*
 * Shows the captcha's slider, loading box and notices on a QML page, and lets QML ask for a token.
 * CaptchaRequest::run() wraps its page in a QmlCaptchaScreen and awaits the service's ticket;
 * showSlider() opens a popup over a SliderCaptchaSession and waits for its finished signal. Page,
 * service and popups are held through QPointer, because they can go away while a coroutine waits.
 */
#include "features/captcha/qml_captcha_screen.h"

#include "features/captcha/slider_captcha_session.h"
#include "services/logger/log.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/route_tables.h"

#include <QCoro/QCoroSignal>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

QmlCaptchaScreen::QmlCaptchaScreen(QQuickItem *page, CaptchaService *service)
    : m_page(page)
    , m_service(service)
{ }

QmlCaptchaScreen::~QmlCaptchaScreen()
{
    hideLoading();
    if (m_popup)
        m_popup->deleteLater();
}

bool QmlCaptchaScreen::isPresent() const
{
    // isVisible() is the effective visibility, so a hidden ancestor also makes the page absent.
    return m_page && m_page->window() && m_page->isVisible();
}

// Returns null when the page or its engine is gone or the QML can't be created. showSlider() then
// gives no ticket, and hideLoading() finds nothing to close.
QObject *QmlCaptchaScreen::createPopup(const QString &file, const QVariantMap &properties)
{
    QQmlEngine *engine = m_page ? qmlEngine(m_page) : nullptr;
    if (!engine)
        return nullptr;
    QQmlComponent component(engine, PageUrls::inModule(file));
    // Creation is split so that the parent and the initial properties are set before
    // completeCreate() runs Component.onCompleted.
    QObject *popup = component.beginCreate(engine->rootContext());
    if (!popup) {
        Log::error(QStringLiteral("[Captcha] %1: %2").arg(file, component.errorString()));
        return nullptr;
    }
    // The page is the popup's owner: its window is where the popup shows.
    popup->setParent(m_page);
    component.setInitialProperties(popup, properties);
    component.completeCreate();
    QMetaObject::invokeMethod(popup, "open");
    return popup;
}

QCoro::Task<std::optional<QString>> QmlCaptchaScreen::showSlider(SliderCaptchaPresentation presentation,
    SliderCaptchaLabels labels, std::function<bool(const QString &)> onError)
{
    if (!m_service || !m_service->client() || !isPresent())
        co_return std::nullopt;
    // The width passed on below is a fallback for when the view has reported none: 420 - 32 = 388
    // for the dialog.
    const bool sheet = presentation == SliderCaptchaPresentation::BottomSheet;
    // The dialog's view is given its content width less the margins; the sheet's 320.
    auto session = std::make_unique<SliderCaptchaSession>(
        m_service->client(), std::move(labels), sheet ? 320 : maxWidth - 32, maxWidth);
    session->setOnError(std::move(onError));
    SliderCaptchaSession *raw = session.get();
    // A destroyed page cancels the session, which ends the wait below with no ticket instead of
    // leaving it open.
    QObject::connect(m_page, &QObject::destroyed, raw, &SliderCaptchaSession::cancel);
    m_session = raw;
    QPointer<QObject> popup = createPopup(QStringLiteral("features/captcha/SliderCaptchaDialog.qml"),
        { { QStringLiteral("session"), QVariant::fromValue(raw) }, { QStringLiteral("sheet"), sheet } });
    if (!popup) {
        session.release()->deleteLater();
        co_return std::nullopt;
    }
    m_popup = popup;
    raw->load();
    // Gives a ticket after a pass, and nullopt after cancel() or an error that onError claimed.
    const auto outcome = co_await qCoro(raw, &SliderCaptchaSession::finished);
    // Tested again because the popup is the page's child and may have been deleted with it during
    // the wait.
    if (popup) {
        QMetaObject::invokeMethod(popup, "close");
        popup->deleteLater();
    }
    // After the popup, whose bindings read it.
    session.release()->deleteLater();
    std::optional<QString> ticket = outcome;
    co_return ticket;
}

void QmlCaptchaScreen::showLoading(const QString &text)
{
    // An earlier box is closed before m_loading is overwritten; after that nothing here could
    // reach it.
    hideLoading();
    m_loading = createPopup(
        QStringLiteral("components/LoadingDialogBox.qml"), { { QStringLiteral("message"), text } });
}

void QmlCaptchaScreen::hideLoading()
{
    if (!m_loading)
        return;
    QMetaObject::invokeMethod(m_loading, "close");
    m_loading->deleteLater();
    m_loading = nullptr;
}

void QmlCaptchaScreen::showNotice(const QString &title, const QString &text, int durationMs)
{
    NoticeQueue::instance()->show(m_page, text,
        { { QStringLiteral("title"), title }, { QStringLiteral("duration"), durationMs },
            { QStringLiteral("closePrevious"), true } });
}

namespace {
// Guarded, so a request made after the service is destroyed finds null and finishes with an empty
// token.
QPointer<CaptchaService> g_captchaService;
} // namespace

void CaptchaRequest::setService(CaptchaService *service)
{
    g_captchaService = service;
}

CaptchaRequest::CaptchaRequest(QObject *parent)
    : QObject(parent)
{ }

void CaptchaRequest::setPage(QQuickItem *page)
{
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

void CaptchaRequest::request()
{
    // A call during a running request is ignored and gets no finished signal of its own.
    if (m_running)
        return;
    run();
}

QCoro::Task<> CaptchaRequest::run()
{
    QPointer<CaptchaRequest> self(this);
    CaptchaService *service = g_captchaService;
    // Answered before m_running is set, so this exit emits finished without any runningChanged.
    if (!service || !m_page) {
        Q_EMIT finished(QString());
        co_return;
    }
    m_running = true;
    Q_EMIT runningChanged();
    const QSizeF window = m_page->window() ? QSizeF(m_page->window()->size()) : QSizeF();
    const auto presentation = AdaptiveLayout::isWideLayout(window) ? SliderCaptchaPresentation::Dialog
                                                                   : SliderCaptchaPresentation::BottomSheet;
    auto screen = std::make_shared<QmlCaptchaScreen>(m_page, service);
    const std::optional<QString> token = co_await service->requestCaptchaTicket(screen, presentation);
    if (!self)
        co_return;
    // Cleared before finished is emitted, so a handler of that signal can call request() again at
    // once.
    m_running = false;
    Q_EMIT runningChanged();
    Q_EMIT finished(token.value_or(QString()));
}
