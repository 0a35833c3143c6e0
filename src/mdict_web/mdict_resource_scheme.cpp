/*
 * Serves dictionary pages and their files to the web engine under a custom scheme. The scheme is
 * registered at load time, and each profile then gets one handler that keeps a table of the pages
 * on show, keyed by the object that published them. A request is matched to a page by its host,
 * which stands for the bundle: the root path returns the stored HTML, and other paths are fetched
 * from the service asynchronously. Each answer updates the handler's shared counts and is
 * signalled back to the publishers.
 */
#include "mdict_resource_scheme.h"

#include "services/dict/mdict_document.h"
#include "services/dict/mdict_service.h"
#include "services/logger/log.h"

#include <QBuffer>
#include <QCoroTask>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

using namespace Qt::StringLiterals;

namespace {

// Constant-initialised, so no later static initialiser can overwrite what registerScheme stores at
// load time.
bool g_registered = false;

// A reply larger than this is refused: no picture, font or style sheet of a dictionary needs it.
constexpr qsizetype kMaxReplyBytes = 32 * 1024 * 1024;

// Runs when the plugin loads, that is when a page imports the module: before that page
// creates its web view, so before the engine starts.
void registerScheme()
{
    QWebEngineUrlScheme scheme(MdictDocument::scheme);
    // Host syntax gives every address a host part, which requestStarted needs to tell bundles
    // apart.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Reads the scheme back, because registering returns no result. An unregistered name yields an
    // empty scheme, and the comparison fails.
    g_registered = QWebEngineUrlScheme::schemeByName(MdictDocument::scheme).name() == MdictDocument::scheme;
}
Q_CONSTRUCTOR_FUNCTION(registerScheme)

QCoro::Task<> answer(QPointer<QWebEngineUrlRequestJob> job, QPointer<MdictService> mdict, QString bundleId,
    QString url, QPointer<MdictSchemeHandler> handler, std::function<void(bool)> done)
{
    // The parameters are copies and guarded pointers, since this coroutine can outlive the call
    // that started it and the objects it was given.
    std::optional<MdictResource> resource;
    if (mdict)
        resource = co_await mdict->serveResource(bundleId, url);
    // The engine may drop the request during the wait. There is nothing left to answer then, and
    // it counts as neither served nor refused.
    if (!job)
        co_return;
    // The limit itself still passes: 33554432 bytes are served, one more is refused like a missing
    // file.
    if (resource && resource->data.size() > kMaxReplyBytes) {
        Log::warning(u"[Mdict] resource too large to serve: "_s + QString::number(resource->data.size()));
        resource.reset();
    }
    if (!resource) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        done(false);
        co_return;
    }
    // The buffer is a child of the job, so it stays alive while the engine reads from it and goes
    // when the job does.
    auto *body = new QBuffer(job);
    body->setData(resource->data);
    body->open(QIODevice::ReadOnly);
    job->reply(resource->mimeType.toUtf8(), body);
    done(true);
}

} // namespace

MdictSchemeHandler *MdictSchemeHandler::forProfile(QQuickWebEngineProfile *profile)
{
    if (!profile)
        return nullptr;
    const QByteArray name(MdictDocument::scheme);
    // An installed handler is reused, so all pages of a profile share one table and one pair of
    // counts. If the scheme is held by a handler of another class, the result is null.
    if (auto *installed = const_cast<QWebEngineUrlSchemeHandler *>(profile->urlSchemeHandler(name)))
        return qobject_cast<MdictSchemeHandler *>(installed);
    auto *handler = new MdictSchemeHandler(profile);
    profile->installUrlSchemeHandler(name, handler);
    return handler;
}

void MdictSchemeHandler::showPage(
    QObject *owner, MdictService *mdict, const QString &bundleId, const QString &html)
{
    // Publishing again replaces the owner's earlier page, so each owner has at most one entry.
    m_pages.insert(owner, Page { mdict, bundleId, html });
}

void MdictSchemeHandler::dropPage(QObject *owner)
{
    m_pages.remove(owner);
}

void MdictSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    // A resource can arrive after the handler is gone; the guard makes the late report do nothing.
    QPointer<MdictSchemeHandler> self(this);
    const QString host = url.host();
    auto done = [self, host](bool ok) {
        if (!self)
            return;
        // The count goes up before either signal, so listeners read the new value. A refusal is
        // announced by host first, then as an answer.
        ++(ok ? self->m_served : self->m_refused);
        if (!ok)
            Q_EMIT self->refusedFor(host);
        Q_EMIT self->answered();
    };
    const Page *page = nullptr;
    for (const Page &p : std::as_const(m_pages))
        if (MdictDocument::host(p.bundleId) == url.host())
            page = &p;
    // A page asks only for its own bundle's files (another card's bundle stays out of reach).
    const QUrl initiator = job->initiator();
    // Page a asking for host b is foreign. A request with no initiator, or one from another
    // scheme, is not caught by this test.
    const bool foreign
        = initiator.scheme() == QLatin1StringView(MdictDocument::scheme) && initiator.host() != url.host();
    // An unknown host, a foreign page, another scheme and a method other than GET all look the
    // same to the page: not found.
    if (!page || foreign || url.scheme() != QLatin1StringView(MdictDocument::scheme)
        || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        done(false);
        return;
    }
    // The root address is the entry's document itself; it comes from the table and needs no
    // service.
    if (url.path() == u"/"_s || url.path().isEmpty()) {
        auto *body = new QBuffer(job);
        body->setData(page->html.toUtf8());
        body->open(QIODevice::ReadOnly);
        job->reply("text/html; charset=utf-8", body);
        done(true);
        return;
    }
    // The page's fields are passed by value because `page` points into the table, which may change
    // while the answer is awaited.
    answer(job, page->mdict, page->bundleId, url.toString(QUrl::FullyEncoded), this, done);
}

MdictResourceScheme::MdictResourceScheme(QObject *parent)
    : QObject(parent)
{ }

MdictResourceScheme::~MdictResourceScheme()
{
    // The handler belongs to the profile and can outlive this object, so the entry keyed by its
    // address must be removed.
    if (m_handler)
        m_handler->dropPage(this);
}

QObject *MdictResourceScheme::profile() const
{
    return m_profile;
}

void MdictResourceScheme::setProfile(QObject *profile)
{
    auto *p = qobject_cast<QQuickWebEngineProfile *>(profile);
    if (p == m_profile)
        return;
    // The page leaves the old handler before joining the new one; otherwise the old profile would
    // go on serving it and reporting here.
    if (m_handler) {
        m_handler->dropPage(this);
        disconnect(m_handler, nullptr, this, nullptr);
    }
    m_profile = p;
    m_handler = MdictSchemeHandler::forProfile(p);
    if (m_handler) {
        connect(m_handler, &MdictSchemeHandler::answered, this, &MdictResourceScheme::answered);
        connect(m_handler, &MdictSchemeHandler::refusedFor, this, [this](const QString &host) {
            // The handler reports refusals for every page on the profile; only those for this
            // object's bundle are passed on.
            if (!m_bundleId.isEmpty() && host == MdictDocument::host(m_bundleId))
                Q_EMIT resourceMissing();
        });
    }
    // The new handler knows nothing of this page yet, so the inputs already set are handed over
    // here.
    publish();
}

QObject *MdictResourceScheme::mdict() const
{
    return m_mdict;
}

void MdictResourceScheme::setMdict(QObject *mdict)
{
    m_mdict = qobject_cast<MdictService *>(mdict);
    publish();
}

void MdictResourceScheme::setBundleId(const QString &id)
{
    m_bundleId = id;
    publish();
}

void MdictResourceScheme::setHtml(const QString &html)
{
    m_html = html;
    publish();
}

void MdictResourceScheme::publish()
{
    // Sends all inputs each time, so they may be set in any order. Before a profile is set they
    // are only stored.
    if (m_handler)
        m_handler->showPage(this, m_mdict, m_bundleId, m_html);
    Q_EMIT changed();
}

QString MdictResourceScheme::documentUrl() const
{
    return m_bundleId.isEmpty() ? QString() : MdictDocument::documentUrl(m_bundleId);
}

int MdictResourceScheme::served() const
{
    // Counted per handler, so the number covers all pages that share the profile.
    return m_handler ? m_handler->served() : 0;
}

int MdictResourceScheme::refused() const
{
    return m_handler ? m_handler->refused() : 0;
}

QString MdictResourceScheme::resourceUrl(const QString &reference) const
{
    return MdictDocument::resourceUrl(m_bundleId, reference);
}

bool MdictResourceScheme::registered()
{
    return g_registered;
}
