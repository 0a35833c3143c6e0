/*
 * Backs the web views of a lookup card: dictionary pages served from memory and the panel model,
 * and online pages tied to one site. A dictionary page's load() records html and bundle, attaches
 * the page to the scheme handler and signals an address; the engine's request then returns through
 * requestStarted() to the page's serve(), while the interceptor blocks what the rules refuse.
 * Pages of one QML engine share a profile, and with it one handler and one interceptor. For online
 * pages, navigation is decided from the loaded site and the time of the user's last input.
 */
#include "lookup_web_views.h"

#include "lookup_web_rules.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QMetaObject>
#include <QQmlEngine>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

using namespace Qt::StringLiterals;

namespace {

// Runs when the plugin loads, before the card's first web view starts the engine. The app's own
// MDict module registers the same scheme; whichever loads first does it.
void registerScheme()
{
    const QByteArray name(LookupWebRules::mdictScheme);
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme scheme(name);
    // With Host syntax the bundle id is the host of an address, so pages of two bundles have
    // different origins. The secure flag makes the engine treat them as secure contexts, as it
    // does https.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}
Q_CONSTRUCTOR_FUNCTION(registerScheme)

// A page or resource larger than this is refused: nothing in a dictionary entry needs it.
constexpr qsizetype maxReplyBytes = 32 * 1024 * 1024;

// One profile per QML engine for the card's MDict pages: off the record, in memory, with the
// interceptor and the scheme handler.
struct MdictProfile : QObject {
    QQuickWebEngineProfile *profile = nullptr;
    LookupMdictInterceptor *interceptor = nullptr;
    LookupMdictSchemeHandler *handler = nullptr;
};

// The holder is found by object name among the direct children of the QML engine, or of the
// application when the anchor has no engine, and is made on the first miss. The destructor and
// blocked() of LookupMdictWebPage search for the same text, so the name must change in all three
// places.
MdictProfile *mdictProfile(QObject *anchor)
{
    QQmlEngine *engine = qmlEngine(anchor);
    QObject *owner = engine ? static_cast<QObject *>(engine) : QCoreApplication::instance();
    const QString name = u"merlowave-lookup-mdict-profile"_s;
    if (auto *found = owner->findChild<MdictProfile *>(name, Qt::FindDirectChildrenOnly))
        return found;
    auto *holder = new MdictProfile;
    holder->setObjectName(name);
    holder->setParent(owner);
    holder->profile = new QQuickWebEngineProfile(holder);
    holder->profile->setOffTheRecord(true);
    holder->profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    holder->profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    holder->profile->setSpellCheckEnabled(false);
    holder->interceptor = new LookupMdictInterceptor(holder);
    holder->profile->setUrlRequestInterceptor(holder->interceptor);
    holder->handler = new LookupMdictSchemeHandler(holder);
    holder->profile->installUrlSchemeHandler(QByteArray(LookupWebRules::mdictScheme), holder->handler);
    return holder;
}

// The model's send(QString, QVariantMap) is found by name at run time: a changed signature there
// gives a warning when called, not a build error. Without a model the event is dropped.
void sendMdictEvent(QObject *model, const QString &event, const QVariant &value)
{
    if (!model)
        return;
    QMetaObject::invokeMethod(model, "send", Q_ARG(QString, u"mdict"_s),
        Q_ARG(QVariantMap, QVariantMap({ { u"event"_s, event }, { u"value"_s, value } })));
}

} // namespace

void LookupMdictInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const bool favicon = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeFavicon;
    if (LookupWebRules::mdictAllowsRequest(info.requestUrl(), favicon))
        return;
    info.block(true);
    // Counted for the whole profile, so pages sharing it report the same number from blocked().
    ++m_blocked;
}

void LookupMdictSchemeHandler::attach(LookupMdictWebPage *page)
{
    // Detaching first keeps a page from being listed twice and moves it to the end, which makes it
    // the newest for requestStarted().
    detach(page);
    m_pages.append(page);
}

void LookupMdictSchemeHandler::detach(LookupMdictWebPage *page)
{
    m_pages.removeIf([page](const QPointer<LookupMdictWebPage> &p) { return !p || p == page; });
}

void LookupMdictSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    // The newest page of that bundle answers; a page asks only for its own bundle's files.
    for (auto it = m_pages.crbegin(); it != m_pages.crend(); ++it) {
        LookupMdictWebPage *page = *it;
        // QUrl gives hosts in lower case, so the bundle id is lowered to match. A page that has
        // loaded nothing yet has an empty bundle and is passed over.
        if (page && !page->loadedBundle().isEmpty() && url.host() == page->loadedBundle().toLower()) {
            const QUrl initiator = job->initiator();
            // Foreign means that a page of another bundle asks for this one's files. An initiator
            // that is empty or of another scheme does not count as foreign.
            const bool foreign = initiator.scheme() == QLatin1StringView(LookupWebRules::mdictScheme)
                && initiator.host() != url.host();
            if (!foreign && job->requestMethod() == "GET") {
                page->serve(job);
                return;
            }
            // A refused request ends the search: an older page of the same bundle is not asked
            // instead.
            break;
        }
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

LookupMdictWebPage::LookupMdictWebPage(QObject *parent)
    : QObject(parent)
{ }

LookupMdictWebPage::~LookupMdictWebPage()
{
    // Looks the holder up without making one; mdictProfile() could build a whole profile just to
    // detach from it.
    if (QQmlEngine *engine = qmlEngine(this))
        if (auto *holder = engine->findChild<MdictProfile *>(
                u"merlowave-lookup-mdict-profile"_s, Qt::FindDirectChildrenOnly))
            holder->handler->detach(this);
}

void LookupMdictWebPage::setPanelModel(QObject *model)
{
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT changed();
}

void LookupMdictWebPage::setHtml(const QString &html)
{
    if (html == m_html)
        return;
    m_html = html;
    Q_EMIT changed();
}

void LookupMdictWebPage::setBundleId(const QString &id)
{
    if (id == m_bundleId)
        return;
    m_bundleId = id;
    Q_EMIT changed();
}

QQuickWebEngineProfile *LookupMdictWebPage::profile()
{
    MdictProfile *holder = mdictProfile(this);
    // Reading the property also attaches the page, so a view bound to this profile can be served.
    holder->handler->attach(this);
    return holder->profile;
}

int LookupMdictWebPage::blocked() const
{
    QQmlEngine *engine = qmlEngine(this);
    auto *holder = engine ? engine->findChild<MdictProfile *>(u"merlowave-lookup-mdict-profile"_s) : nullptr;
    return holder ? holder->interceptor->blocked() : 0;
}

QString LookupMdictWebPage::bridgeScript()
{
    static const QString script = [] {
        QFile file(u":/qtwebchannel/qwebchannel.js"_s);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // Only when the page brings no client of its own; either way its bridge finds one.
        return QString(u"if (typeof QWebChannel === 'undefined') {\n"_s + QString::fromUtf8(file.readAll())
            + u"\nwindow.QWebChannel = QWebChannel;\n}\n"_s);
    }();
    return script;
}

bool LookupMdictWebPage::allowsNavigation(const QUrl &url) const
{
    // Judged by the loaded bundle, not by bundleId, which may already be set for the next load.
    return LookupWebRules::mdictAllowsNavigation(url, m_loadedBundle);
}

void LookupMdictWebPage::load()
{
    // The setters only store their values; serve() answers from the loaded pair, so new html has
    // no effect until this runs. The pair is set before the signal because the handler matches
    // requests by it: a bundle id "Abc" is asked for as host "abc".
    if (m_html == m_loadedHtml && m_bundleId == m_loadedBundle)
        return;
    m_loadedHtml = m_html;
    m_loadedBundle = m_bundleId;
    ++m_loads;
    profile(); // attached to the handler before the view asks
    Q_EMIT loadRequested(
        QString::fromLatin1(LookupWebRules::mdictScheme) + u"://"_s + m_bundleId.toLower() + u"/"_s);
}

void LookupMdictWebPage::serve(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (url.path().isEmpty() || url.path() == u"/"_s) {
        const QByteArray page = m_loadedHtml.toUtf8();
        if (page.size() > maxReplyBytes) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The job reads from the buffer after this method has returned. As a child of the job, the
        // buffer lives as long as the job and is freed with it.
        auto *body = new QBuffer(job);
        body->setData(page);
        body->open(QIODevice::ReadOnly);
        job->reply("text/html; charset=utf-8", body);
        return;
    }
    if (!m_model) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        sendMdictEvent(m_model, u"missing"_s, true);
        return;
    }
    // A child of the job: a request the engine stops takes its waiter with it, and a late
    // answer finds nobody.
    auto *waiter = new LookupMdictResourceRequest(job, m_model);
    QMetaObject::invokeMethod(
        m_model, "fetchResource", Q_ARG(QString, url.toString(QUrl::FullyEncoded)), Q_ARG(QObject *, waiter));
}

LookupMdictResourceRequest::LookupMdictResourceRequest(QWebEngineUrlRequestJob *job, QObject *model)
    : QObject(job)
    , m_job(job)
    , m_model(model)
{ }

void LookupMdictResourceRequest::resourceReady(const QVariant &data, const QVariant &mimeType)
{
    QWebEngineUrlRequestJob *job = m_job;
    if (!job)
        return;
    // Only a QByteArray counts as an answer; a null or any other type means the resource was not
    // found. An empty array is accepted and gives an empty body.
    if (data.typeId() != QMetaType::QByteArray || data.toByteArray().size() > maxReplyBytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        // Every failed resource: one event.
        sendMdictEvent(m_model, u"missing"_s, true);
        return;
    }
    auto *body = new QBuffer(job);
    body->setData(data.toByteArray());
    body->open(QIODevice::ReadOnly);
    const QByteArray type
        = mimeType.typeId() == QMetaType::QString ? mimeType.toString().toUtf8() : QByteArray();
    job->reply(type.isEmpty() ? QByteArray("application/octet-stream") : type, body);
}

void LookupMdictBridge::setPanelModel(QObject *model)
{
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT panelModelChanged();
}

void LookupMdictBridge::post(const QJsonValue &message)
{
    // A message that mdictEvent() does not turn into an event is dropped without an answer to the
    // page.
    const std::optional<std::pair<QString, QVariant>> event = LookupWebRules::mdictEvent(message.toVariant());
    if (event)
        sendMdictEvent(m_model, event->first, event->second);
}

void LookupOnlineWebPage::setPanelModel(QObject *model)
{
    if (model == m_model)
        return;
    m_model = model;
    Q_EMIT changed();
}

void LookupOnlineWebPage::setAddress(const QString &address)
{
    if (address == m_address)
        return;
    m_address = address;
    Q_EMIT changed();
}

QString LookupOnlineWebPage::userAgent()
{
    return u"Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
           u"Version/18.0 Mobile/15E148 Safari/604.1"_s;
}

void LookupOnlineWebPage::load()
{
    if (!m_loadedUrl.isEmpty() && m_address == m_loadedUrl.toString())
        return;
    const QUrl url(m_address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return;
    // Only web addresses ever load here.
    if (url.scheme() != u"http"_s && url.scheme() != u"https"_s)
        return;
    // Both values are set before the signal: its handlers read them through the properties, and
    // acceptNavigation() judges the coming load by this site.
    m_loadedUrl = url;
    m_siteDomain = LookupWebRules::registrableDomain(url.host());
    Q_EMIT loadRequested();
}

void LookupOnlineWebPage::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view)
        connect(m_view, &QQuickItem::windowChanged, this, &LookupOnlineWebPage::watchWindow);
    // Called directly as well, because windowChanged reports only later changes and the view may
    // already be in a window, or be null.
    watchWindow();
    Q_EMIT changed();
}

void LookupOnlineWebPage::watchWindow()
{
    // The filter moves with the view: input in a window it has left must no longer count as
    // activation.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = m_view ? m_view->window() : nullptr;
    if (m_window)
        m_window->installEventFilter(this);
}

bool LookupOnlineWebPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::TouchEnd:
        m_lastInput.start();
        break;
    default:
        break;
    }
    // The base filter returns false, so the input is only noted and still reaches the page.
    return QObject::eventFilter(watched, event);
}

bool LookupOnlineWebPage::recentlyActivated() const
{
    // The timer is invalid until the first input, so nothing counts as activated before it. A link
    // followed 1000 ms after a click still counts; at 1001 ms it does not.
    return m_lastInput.isValid() && m_lastInput.elapsed() <= userActivationMs;
}

bool LookupOnlineWebPage::acceptNavigation(const QUrl &url, bool mainFrame, bool linkActivated)
{
    // The engine reports a script's change of address as a link too; only a click or key of the
    // user in the card just before counts as activating one.
    linkActivated = linkActivated && recentlyActivated();
    switch (LookupWebRules::onlineNavigation(url, mainFrame, linkActivated, m_siteDomain)) {
    case LookupWebRules::Navigation::Allow:
        return true;
    case LookupWebRules::Navigation::CancelAndOpenOutside:
        // The address goes to the model, and the false below keeps the card on its own page.
        openOutside(url);
        return false;
    case LookupWebRules::Navigation::Cancel:
        return false;
    }
    return false;
}

QUrl LookupOnlineWebPage::newWindow(const QUrl &url)
{
    switch (LookupWebRules::onlineNewWindow(url, m_siteDomain)) {
    case LookupWebRules::NewWindow::LoadHere:
        return url;
    case LookupWebRules::NewWindow::OpenOutside:
        // A script can ask for a window without any action of the user; with no recent input the
        // request is dropped. Either way the empty address leaves this page as it is.
        if (recentlyActivated())
            openOutside(url);
        return {};
    case LookupWebRules::NewWindow::Nothing:
        return {};
    }
    return {};
}

void LookupOnlineWebPage::openOutside(const QUrl &url)
{
    if (m_model)
        QMetaObject::invokeMethod(m_model, "openUrl", Q_ARG(QString, url.toString(QUrl::FullyEncoded)));
}
