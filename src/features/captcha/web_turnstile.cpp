/*
 * Gets a Turnstile token by running the widget in a generated page inside a window made from QML.
 * start() builds the window, connects its signals and hands it the page; the page answers by
 * changing its title, which onTitle() sorts into a token or an error by prefix. Every ending,
 * including a failed start, goes through finish(), which lets the first result out and drops later
 * ones. The factory gives its views one shared QML engine.
 */
#include "features/captcha/web_turnstile.h"

#include "services/logger/log.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace {
constexpr const char tokenPrefix[] = "turnstile-token:";
constexpr const char errorPrefix[] = "turnstile-error:";

// Only the characters a site key and an action are made of reach the page.
QString scriptSafe(const QString &text)
{
    // Quotes, backslashes and spaces are dropped, so a value cannot end the JavaScript string it
    // is put into: "ab'1-c" becomes "ab1-c".
    QString out;
    for (const QChar c : text)
        if (c.isLetterOrNumber() || c == u'_' || c == u'-')
            out.append(c);
    return out;
}
} // namespace

WebTurnstileView::WebTurnstileView(QQmlEngine *engine, QUrl component)
    : m_engine(engine)
    , m_component(std::move(component))
{ }

WebTurnstileView::~WebTurnstileView() = default;

QString WebTurnstileView::pageHtml(const TurnstileSettings &settings)
{
    // %3 is used twice, for a script that fails to load and for the widget's own error; the first
    // gives the title "turnstile-error:script", which onTitle() reports as "script".
    return QStringLiteral(R"html(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="https://challenges.cloudflare.com/turnstile/v0/api.js?render=explicit" async defer onload="go()"
 onerror="document.title='%3script'"></script></head><body><div id="w"></div><script>
function go() {
  turnstile.render('#w', { sitekey: '%1', action: '%2', size: 'invisible',
    callback: function (t) { document.title = '%4' + t; },
    'error-callback': function (e) { document.title = '%3' + e; } });
}
</script></body></html>)html")
        .arg(scriptSafe(settings.siteKey), scriptSafe(settings.action), QLatin1String(errorPrefix),
            QLatin1String(tokenPrefix));
}

void WebTurnstileView::start(const TurnstileSettings &settings)
{
    if (!m_engine) {
        finish({}, QStringLiteral("no engine"));
        return;
    }
    QQmlComponent component(m_engine, m_component);
    m_window.reset(component.create());
    if (!m_window) {
        Log::error(QStringLiteral("[Captcha] web view failed: %1").arg(component.errorString()));
        finish({}, QStringLiteral("web view unavailable"));
        return;
    }
    // The page reports through its title; the prefix says what it holds.
    connect(m_window.get(), SIGNAL(titleSeen(QString)), this, SLOT(onTitle(QString)));
    connect(m_window.get(), SIGNAL(loadFailed(QString)), this, SLOT(onLoadFailed(QString)));
    // Invoked after both connects, so a title or failure reported while the page starts is not
    // missed.
    QMetaObject::invokeMethod(m_window.get(), "begin", Q_ARG(QVariant, pageHtml(settings)),
        Q_ARG(QVariant, QVariant::fromValue(settings.pageBaseUrl)));
}

void WebTurnstileView::onTitle(const QString &title)
{
    if (title.startsWith(QLatin1String(tokenPrefix)))
        finish(title.mid(int(qstrlen(tokenPrefix))), {});
    else if (title.startsWith(QLatin1String(errorPrefix)))
        finish({}, title.mid(int(qstrlen(errorPrefix))).left(200));
}

void WebTurnstileView::onLoadFailed(const QString &error)
{
    finish({}, error.isEmpty() ? QStringLiteral("load failed") : error);
}

void WebTurnstileView::finish(const QString &token, const QString &error)
{
    if (m_done)
        return;
    // Set before the signal, so a slot that leads back here finds the view already done.
    m_done = true;
    Q_EMIT finished(token, error);
}

WebTurnstileViewFactory::WebTurnstileViewFactory(QUrl component)
    : m_component(std::move(component))
{ }

WebTurnstileViewFactory::~WebTurnstileViewFactory() = default;

QUrl WebTurnstileViewFactory::defaultComponent()
{
    return QUrl(QStringLiteral("qrc:/assets/TurnstileView.qml"));
}

std::unique_ptr<TurnstileView> WebTurnstileViewFactory::create()
{
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    return std::make_unique<WebTurnstileView>(m_engine.get(), m_component);
}
