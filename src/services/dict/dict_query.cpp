/*
 * Runs one dictionary lookup against the offline database, the backend API or an MDict service,
 * and reports failure as a DictLookupException carrying a DictErrorKind. lookup uses the source
 * exactly as given; effectiveSource is a separate step for the caller, since lookup does not
 * replace an ECDICT source by itself. The services are held in QPointers, so one that was
 * destroyed reads as null and is handled like one that was not supplied. In the API and MDict
 * branches the catch handlers log the cause, and only the kind reaches the awaiting caller.
 */
#include "services/dict/dict_query.h"

#include "services/api/api_exception.h"
#include "services/api/podcast_dict_api.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"
#include "services/logger/log.h"

using namespace Qt::StringLiterals;

DictQuery::DictQuery(PodcastDictApi *api, NativeLanguageSource *language, LocalDictService *localDict,
    MdictService *mdict, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_language(language)
    , m_localDict(localDict)
    , m_mdict(mdict)
{ }

QString DictQuery::nativeLang() const
{
    // A missing service and an unknown language both count as zh-Hans, so effectiveSource leaves
    // ECDICT in place until another language is known.
    return m_language ? m_language->nativeLanguage().value_or(u"zh-Hans"_s) : u"zh-Hans"_s;
}

DictSource DictQuery::effectiveSource(DictSource source) const
{
    if (DictSources::isEcdict(source) && nativeLang() != u"zh-Hans"_s)
        return DictSource::Llm;
    return source;
}

DictErrorKind DictQuery::errorKindFor(std::optional<int> code, std::optional<int> status)
{
    if (code == PodcastDictApi::notFoundCode)
        return DictErrorKind::LocalMiss;
    if (code == PodcastDictApi::rateLimitedCode)
        return DictErrorKind::RateLimited;
    if (code == PodcastDictApi::unavailableCode)
        return DictErrorKind::Unavailable;
    // A code that is present settles the matter even when it is unknown: an unlisted code with
    // status 429 gives Generic, while no code with status 429 gives RateLimited. An empty optional
    // equals none of the constants above, so it falls through to the status.
    if (code)
        return DictErrorKind::Generic;
    if (status == 429)
        return DictErrorKind::RateLimited;
    if (status == 503)
        return DictErrorKind::Unavailable;
    return DictErrorKind::Generic;
}

DictEntry DictQuery::fromMdict(const MdictEntry &mdict)
{
    DictEntry entry;
    entry.word = mdict.headword;
    entry.source = DictSource::Mdict;
    // The entry shares ownership of its own copy, so it stays valid after the caller's MdictEntry,
    // a local of the lookup coroutine, is gone.
    entry.mdict = std::make_shared<const MdictEntry>(mdict);
    return entry;
}

QCoro::Task<DictEntry> DictQuery::lookup(QString word, DictSource source, bool enhanced, bool exact)
{
    QPointer<DictQuery> self = this;
    switch (source) {
    case DictSource::EcdictOffline: {
        if (!m_localDict || !m_localDict->isReady())
            throw DictLookupException(DictErrorKind::LocalNotDownloaded);
        std::optional<DictEntry> entry;
        try {
            entry = m_localDict->lookup(word, enhanced, exact);
        } catch (const std::exception &) {
            throw DictLookupException(DictErrorKind::Generic);
        }
        // An empty result means the word is absent, which is kept apart from a database failure:
        // LocalMiss here, Generic above.
        if (!entry)
            throw DictLookupException(DictErrorKind::LocalMiss);
        co_return *entry;
    }
    case DictSource::EcdictOnline:
    case DictSource::Llm: {
        if (!m_api)
            throw DictLookupException(DictErrorKind::Generic);
        QPointer<PodcastDictApi> api = m_api;
        DictLookupOptions options;
        options.enhanced = enhanced;
        options.exact = exact;
        std::optional<DictErrorKind> failed;
        DictEntry entry;
        try {
            // nativeLang() is read at the time of the call, so a later language change does not
            // affect a request already under way.
            entry = co_await api->lookup(nativeLang(), source, word, options);
        } catch (const ApiException &e) {
            Log::warning(u"Dict lookup failed word="_s + word + u": "_s + e.toString());
            failed = errorKindFor(e.code(), e.statusCode());
        } catch (const std::exception &e) {
            Log::warning(u"Dict lookup failed word="_s + word + u": "_s + QString::fromUtf8(e.what()));
            failed = DictErrorKind::Generic;
        }
        if (failed)
            throw DictLookupException(*failed);
        co_return entry;
    }
    case DictSource::Mdict: {
        if (!m_mdict)
            throw DictLookupException(DictErrorKind::LocalMiss);
        QPointer<MdictService> mdict = m_mdict;
        std::optional<MdictEntry> found;
        bool failed = false;
        try {
            found = co_await mdict->lookup(word);
        } catch (const std::exception &e) {
            Log::warning(u"MDict lookup failed: "_s + QString::fromUtf8(e.what()));
            failed = true;
        }
        if (failed)
            throw DictLookupException(DictErrorKind::Generic);
        // Reached only when the service answered without an error, so an empty result is a true
        // miss.
        if (!found)
            throw DictLookupException(DictErrorKind::LocalMiss);
        co_return fromMdict(*found);
    }
    }
    throw DictLookupException(DictErrorKind::Generic);
}
