/*
 * Looks up a word by sending a GET with the word in the path and the options in the query. The
 * answer is used twice: its envelope is checked for an error code, then its raw text is parsed
 * again to build the entry. Failures from sending or from that check go through
 * ApiClient::normalizeError before they reach the caller.
 */
#include "services/api/podcast_dict_api.h"

#include "models/dict_entry_json.h"
#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

PodcastDictApi::PodcastDictApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

// Drops options that do not apply. With `enhanced` and `exact` set, an ECDICT source gets both
// flags and other sources get neither; `exact` without `enhanced` is not sent.
ApiPath::Query PodcastDictApi::lookupQuery(const QString &lang, DictSource source, const Options &options)
{
    ApiPath::Query q { { u"lang"_s, lang }, { u"source"_s, DictSources::wireValue(source) } };
    if (options.cachedOnly)
        q.append({ u"cached_only"_s, u"true"_s });
    const bool ecdict = DictSources::isEcdict(source);
    if (ecdict && options.enhanced)
        q.append({ u"enhanced"_s, u"1"_s });
    if (ecdict && options.enhanced && options.exact)
        q.append({ u"exact"_s, u"1"_s });
    return q;
}

QCoro::Task<DictEntry> PodcastDictApi::lookup(QString lang, DictSource source, QString word, Options options)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"dict"_s, word }), lookupQuery(lang, source, options));
    ApiResponse response;
    std::exception_ptr error;
    try {
        response = co_await m_client->send(request);
        // Called only for the exception it throws on an error code; the data it returns is not
        // used.
        ApiClient::unwrapData(response); // the envelope's code
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        throw ApiClient::normalizeError(error);
    // The entry from the body's text: its rules tell 3 from 3.0, which Qt's JSON cannot.
    const nlohmann::json body
        = response.json.isObject() ? DictEntryJson::parse(response.body) : nlohmann::json();
    // Static so that the reference chosen below stays valid; it stands for an absent `data` field
    // or a body that is no object.
    static const nlohmann::json none;
    const auto data = body.is_object() ? body.find("data") : body.end();
    DictEntry entry = DictEntryJson::entry(data != body.end() ? *data : none);
    co_return entry;
}
