/*
 * Builds dictionary entry pages and stands between them and the app. Changes to an entry's inputs
 * are gathered into one queued build, which joins the record with the shared page script and
 * publishes the document with its identity. The view loads it in a private profile whose
 * interceptor filters requests and whose scheme handler answers the permitted ones. What the page
 * reports comes back as a message, is parsed into an event and leaves as a signal or as the
 * missing mark.
 */
#include "mdict_entry_page.h"

#include "mdict_resource_scheme.h"
#include "services/dict/mdict_document.h"
#include "services/dict/mdict_service.h"
#include "services/logger/log.h"

#include <QFile>
#include <QMetaObject>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

using namespace Qt::StringLiterals;

void MdictRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    // Inline data: addresses pass too, as their content is in the address itself. Favicons are
    // refused whatever their scheme.
    const bool allowed = info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeFavicon
        && (scheme == QLatin1StringView(MdictDocument::scheme) || scheme == u"data"_s
            || url.toString() == u"about:blank"_s);
    if (allowed)
        return;
    info.block(true);
    // Counted before the signal is queued, so a listener that reads blocked() finds this request
    // included. Relaxed order is enough for a counter that guards no other data.
    m_blocked.fetchAndAddRelaxed(1);
    Log::debug(u"[Mdict] page request blocked: "_s + url.scheme() + u" type "_s
        + QString::number(int(info.resourceType())));
    // Called on the UI thread in Qt 6; queued so listeners never run inside the engine's call.
    QMetaObject::invokeMethod(this, &MdictRequestInterceptor::blockedChanged, Qt::QueuedConnection);
}

MdictWeb::MdictWeb(QObject *parent)
    : QObject(parent)
{ }

QQuickWebEngineProfile *MdictWeb::profile()
{
    // Made on the first ask and kept. The interceptor and the scheme handler are both installed
    // before the profile is handed out, so no view can load through it without them.
    if (m_profile)
        return m_profile;
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_interceptor = new MdictRequestInterceptor(this);
    connect(m_interceptor, &MdictRequestInterceptor::blockedChanged, this, &MdictWeb::blockedChanged);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    MdictSchemeHandler::forProfile(m_profile);
    return m_profile;
}

int MdictWeb::blocked() const
{
    // No interceptor exists until the profile is first asked for, and nothing has been blocked by
    // then.
    return m_interceptor ? m_interceptor->blocked() : 0;
}

QString MdictWeb::pageScript()
{
    // The first result stays for the whole process, an empty one included. One unreadable part
    // discards those already read, so a half script is never used.
    static const QString script = [] {
        QString text;
        for (const QString &path : { u":/qtwebchannel/qwebchannel.js"_s, u":/assets/mdict/bridge.js"_s,
                 u":/assets/mdict/interaction.js"_s }) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                Log::warning(u"[Mdict] page script part missing: "_s + path);
                return QString();
            }
            // The line break keeps a part that ends without one, perhaps in a line comment, from
            // swallowing the start of the next.
            text += QString::fromUtf8(file.readAll()) + u'\n';
        }
        return text;
    }();
    return script;
}

bool MdictWeb::allowsNavigation(const QUrl &url, const QString &bundleId) const
{
    // The rule sees the address percent-encoded, so a space reaches it as %20.
    return MdictDocument::allowsNavigation(url.toString(QUrl::FullyEncoded), bundleId);
}

MdictEntryPage::MdictEntryPage(QObject *parent)
    : QObject(parent)
{ }

QObject *MdictEntryPage::mdict() const
{
    return m_mdict;
}

void MdictEntryPage::setMdict(QObject *mdict)
{
    // An object of another type casts to null and counts as no service.
    auto *service = qobject_cast<MdictService *>(mdict);
    if (service == m_mdict)
        return;
    // Otherwise the old service's bundle changes would go on triggering builds here.
    if (m_mdict)
        disconnect(m_mdict, nullptr, this, nullptr);
    m_mdict = service;
    if (m_mdict)
        connect(m_mdict, &MdictService::bundlesChanged, this, &MdictEntryPage::scheduleBuild);
    Q_EMIT inputChanged();
    scheduleBuild();
}

// Each setter returns early on an equal value, so a binding that is evaluated again to the same
// result causes no rebuild.
#define MDICT_SETTER(name, member, type)                                                                     \
    void MdictEntryPage::name(type value)                                                                    \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        Q_EMIT inputChanged();                                                                               \
        scheduleBuild();                                                                                     \
    }
MDICT_SETTER(setBundleId, m_bundleId, const QString &)
MDICT_SETTER(setHeadword, m_headword, const QString &)
MDICT_SETTER(setRecord, m_record, const QString &)
MDICT_SETTER(setAccent, m_accent, const QString &)
MDICT_SETTER(setDark, m_dark, bool)
#undef MDICT_SETTER

// The inputs arrive one binding at a time: one build after all of them.
void MdictEntryPage::scheduleBuild()
{
    // Setting the bundle, headword and record in a row queues a single build, which sees all three
    // because it runs from the event loop afterwards.
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &MdictEntryPage::build, Qt::QueuedConnection);
}

void MdictEntryPage::build()
{
    // Cleared first, so an input changed by a pageChanged listener can queue another build.
    m_pending = false;
    // Without a bundle nothing is built, and the last page and identity stay as they were.
    if (m_bundleId.isEmpty())
        return;
    MdictEntry entry;
    // A bundle the service does not list still gets a page, from its id and the default values of
    // the other fields.
    const std::optional<MdictBundle> listed = m_mdict ? m_mdict->bundleById(m_bundleId) : std::nullopt;
    if (listed) {
        entry.bundle = *listed;
    } else {
        entry.bundle.id = m_bundleId;
    }
    entry.headword = m_headword;
    entry.html = m_record;
    // Everything except "british" becomes "american", so an unknown accent neither reaches the
    // page nor makes a new identity.
    const QString accent = m_accent == u"british"_s ? m_accent : u"american"_s;
    // For directory d1, headword run, accent "us" and a light page this reads d1:run:, then the
    // language name, then :american:false. The record's HTML is not part of it.
    const QString identity = QStringList { entry.bundle.directory, m_headword,
        definitionLanguageName(entry.bundle.definitionLanguage), accent, m_dark ? u"true"_s : u"false"_s }
                                 .join(u':');
    m_page = MdictDocument::build(
        entry, accent, m_dark, entry.bundle.definitionLanguage, MdictWeb::pageScript());
    // Page and identity are both set before their shared signal, so a listener never sees one
    // without the other.
    m_identity = identity;
    Q_EMIT pageChanged();
}

void MdictPageBridge::post(const QJsonArray &message)
{
    // The message is reduced to one known kind of event before anything acts on it; None is
    // dropped without a signal.
    const MdictDocument::PageEvent event = MdictDocument::parseEvent(message.toVariantList());
    switch (event.kind) {
    case MdictDocument::PageEvent::Top:
        Q_EMIT atTopReported(event.atTop);
        break;
    case MdictDocument::PageEvent::Missing:
        // Goes through markMissing, so ten missing pictures on a page still give one signal.
        markMissing();
        break;
    case MdictDocument::PageEvent::Lookup:
        Q_EMIT lookupRequested(event.text);
        break;
    case MdictDocument::PageEvent::Audio:
        Q_EMIT audioRequested(event.text);
        break;
    case MdictDocument::PageEvent::External:
        Q_EMIT externalRequested(event.text);
        break;
    case MdictDocument::PageEvent::None:
        break;
    }
}

void MdictPageBridge::markMissing()
{
    if (m_missing)
        return;
    m_missing = true;
    Q_EMIT missingChanged();
}

void MdictPageBridge::reset()
{
    if (!m_missing)
        return;
    m_missing = false;
    Q_EMIT missingChanged();
}
