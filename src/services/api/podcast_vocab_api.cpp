/*
 * Reads and changes the user's vocabulary under podcast/vocab. The list calls share one path:
 * fetchUndecoded() brings the raw response, readOffThread() gets a pair of readers, one for
 * decoded JSON and one for the plain bytes, and take() hands out what was read. Both readers of a
 * pair must give the same words in the same order, since either may supply the result. Calls about
 * a single word or the activity use fetchData() and convert the small answer in place.
 */
#include "services/api/podcast_vocab_api.h"

#include "services/api/api_call.h"
#include "services/api/vocab_list_reader.h"

#include <QSet>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

PodcastVocabApi::PodcastVocabApi(ApiClient *client, std::function<bool()> enhancedFlag, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_enhancedFlag(std::move(enhancedFlag))
{ }

ApiPath::Query PodcastVocabApi::languageQuery(const std::optional<QString> &lang) const
{
    ApiPath::Query q;
    // An unset and an empty language both leave the key out. With "en" and the flag on, the query
    // is lang=en and enhanced=1.
    if (lang && !lang->isEmpty())
        q.append({ u"lang"_s, *lang });
    if (enhanced())
        q.append({ u"enhanced"_s, u"1"_s });
    return q;
}

namespace {
// The two overloads let dropRepeats() read the id of a plain item and of a shared one with the
// same code.
const PodcastVocabItem &itemOf(const PodcastVocabItem &item)
{
    return item;
}

// The pointer must not be null, as it is dereferenced directly.
const PodcastVocabItem &itemOf(const std::shared_ptr<const PodcastVocabItem> &item)
{
    return *item;
}

// A word the server lists twice is counted once, at its first place.
template<typename Item> void dropRepeats(QList<Item> &items)
{
    // The set holds its own QStrings, which share their text with the items. References into the
    // list would not hold, because removeIf() moves kept items forward as it goes.
    QSet<QString> seen;
    seen.reserve(items.size());
    // Items are visited front to back, so ids a, b, a leave a, b.
    items.removeIf([&seen](const Item &item) {
        const QString &id = itemOf(item).id;
        if (seen.contains(id))
            return true;
        seen.insert(id);
        return false;
    });
}

// Run on a worker: the three groups of all words.
QList<PodcastVocabItem> readAllWords(const QJsonObject &data)
{
    QList<PodcastVocabItem> all;
    // This order fixes both the order of the result and which copy of a repeated word stays: one
    // listed under "new" and "learning" keeps its place among the new words.
    for (const auto key : { u"new"_s, u"learning"_s, u"mastered"_s }) {
        QList<PodcastVocabItem> group
            = ApiCall::readList<PodcastVocabItem>(data, key, &PodcastVocabItem::fromJson);
        // The first group that has words is taken over whole, which spares moving its items one by
        // one.
        if (all.isEmpty())
            all = std::move(group);
        else
            all.append(std::move(group));
    }
    dropRepeats(all);
    return all;
}

// Run on a worker: the three groups straight from the bytes, when the answer is plain.
std::optional<QList<PodcastVocabItem>> readAllWordsDirect(QByteArrayView body)
{
    // The keys stand in the same order as in readAllWords(), so that dropRepeats() keeps the same
    // copy here.
    std::optional<QList<PodcastVocabItem>> all
        = VocabListReader::read(body, { "new"_L1, "learning"_L1, "mastered"_L1 });
    if (all)
        dropRepeats(*all);
    // An empty optional is passed on and differs from an empty list, which means the answer was
    // read and held no words.
    return all;
}

// Run on a worker: the due words straight from the bytes, when the answer is plain.
std::optional<QList<PodcastVocabItem>> readDueWordsDirect(QByteArrayView body)
{
    std::optional<QList<PodcastVocabItem>> items = VocabListReader::read(body, { "items"_L1 });
    if (items)
        dropRepeats(*items);
    return items;
}

// Run on a worker: the due words.
QList<PodcastVocabItem> readDueWords(const QJsonObject &data)
{
    QList<PodcastVocabItem> items
        = ApiCall::readList<PodcastVocabItem>(data, u"items"_s, &PodcastVocabItem::fromJson);
    dropRepeats(items);
    return items;
}

using SharedItems = QList<std::shared_ptr<const PodcastVocabItem>>;

// Run on a worker: each item moved into a block of its own, so that the UI thread only shares
// them out.
SharedItems shared(QList<PodcastVocabItem> items)
{
    SharedItems out;
    out.reserve(items.size());
    // The items are moved out of a list this function owns. Callers should hand over a temporary:
    // if another list shared the data, this loop would first detach and copy every word.
    for (PodcastVocabItem &item : items)
        out.append(std::make_shared<const PodcastVocabItem>(std::move(item)));
    return out;
}

SharedItems readAllWordsShared(const QJsonObject &data)
{
    return shared(readAllWords(data));
}

std::optional<SharedItems> readAllWordsSharedDirect(QByteArrayView body)
{
    // readShared() delivers the items already shared, so the extra pass through shared() is not
    // needed.
    std::optional<SharedItems> all
        = VocabListReader::readShared(body, { "new"_L1, "learning"_L1, "mastered"_L1 });
    if (all)
        dropRepeats(*all);
    return all;
}

// Counts after repeats are dropped, so the number matches the size of the list dueVocab() returns
// for the same answer.
int countDueWords(const QJsonObject &data)
{
    return int(readDueWords(data).size());
}

std::optional<int> countDueWordsDirect(QByteArrayView body)
{
    const std::optional<QList<PodcastVocabItem>> items = readDueWordsDirect(body);
    // An answer that was not read must stay nullopt; a 0 would claim that no words are due.
    return items ? std::optional<int>(int(items->size())) : std::nullopt;
}
} // namespace

// A heavy learner's lists run to megabytes: decoded and read off the UI thread.
QCoro::Task<QList<PodcastVocabItem>> PodcastVocabApi::listVocab(std::optional<QString> lang)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"vocab"_s }), languageQuery(lang));
    const ApiResponse response = co_await m_client->fetchUndecoded(request);
    QFuture<ApiCall::WorkerRead<QList<PodcastVocabItem>>> reading
        = ApiCall::readOffThread<QList<PodcastVocabItem>>(response, &readAllWords, &readAllWordsDirect);
    ApiCall::WorkerRead<QList<PodcastVocabItem>> read = co_await reading;
    QList<PodcastVocabItem> all = read.take();
    co_return all;
}

// Sends the same request as listVocab(); only the pair of readers differs.
QCoro::Task<QList<std::shared_ptr<const PodcastVocabItem>>> PodcastVocabApi::listVocabShared(
    std::optional<QString> lang)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"vocab"_s }), languageQuery(lang));
    const ApiResponse response = co_await m_client->fetchUndecoded(request);
    QFuture<ApiCall::WorkerRead<SharedItems>> reading
        = ApiCall::readOffThread<SharedItems>(response, &readAllWordsShared, &readAllWordsSharedDirect);
    ApiCall::WorkerRead<SharedItems> read = co_await reading;
    SharedItems all = read.take();
    co_return all;
}

// The address returns the due words and not a number, so the whole list is still downloaded and
// read to get the count.
QCoro::Task<int> PodcastVocabApi::dueVocabCount(std::optional<QString> lang)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"vocab"_s, u"due"_s }), languageQuery(lang));
    const ApiResponse response = co_await m_client->fetchUndecoded(request);
    QFuture<ApiCall::WorkerRead<int>> reading
        = ApiCall::readOffThread<int>(response, &countDueWords, &countDueWordsDirect);
    ApiCall::WorkerRead<int> read = co_await reading;
    const int count = read.take();
    co_return count;
}

QCoro::Task<QList<PodcastVocabItem>> PodcastVocabApi::dueVocab(std::optional<QString> lang)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"vocab"_s, u"due"_s }), languageQuery(lang));
    const ApiResponse response = co_await m_client->fetchUndecoded(request);
    QFuture<ApiCall::WorkerRead<QList<PodcastVocabItem>>> reading
        = ApiCall::readOffThread<QList<PodcastVocabItem>>(response, &readDueWords, &readDueWordsDirect);
    ApiCall::WorkerRead<QList<PodcastVocabItem>> read = co_await reading;
    QList<PodcastVocabItem> items = read.take();
    co_return items;
}

QCoro::Task<PodcastVocabItem> PodcastVocabApi::getVocab(QString id, std::optional<QString> lang)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"vocab"_s, id }), languageQuery(lang));
    const QJsonObject data = co_await m_client->fetchData(request);
    PodcastVocabItem item = PodcastVocabItem::fromJson(data);
    co_return item;
}

QCoro::Task<VocabActivity> PodcastVocabApi::activity(int tzOffsetMinutes)
{
    ApiCall::requireClient(m_client);
    // The offset goes out in minutes with its sign: UTC+2 is sent as 120, UTC-5 as -300.
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"vocab"_s, u"activity"_s }),
        { { u"tz_offset"_s, QString::number(tzOffsetMinutes) },
            { u"days"_s, QString::number(activityDays) } });
    const QJsonObject data = co_await m_client->fetchData(request);
    VocabActivity a = VocabActivity::fromJson(data);
    co_return a;
}

QCoro::Task<PodcastVocabItem> PodcastVocabApi::addVocab(NewWord word)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"word"_s, word.word);
    body.addIf(!word.lang.isEmpty(), u"lang"_s, word.lang);
    if (word.episodeId && !word.episodeId->isEmpty())
        body.add(u"episode_id"_s, *word.episodeId);
    // Tested for presence and not for value, so a word met at 0 ms keeps its timestamp.
    if (word.timestampMs)
        body.add(u"timestamp_ms"_s, QJsonValue(*word.timestampMs));
    if (word.contextSentence && !word.contextSentence->isEmpty())
        body.add(u"context_sentence"_s, *word.contextSentence);
    // languageQuery() is not used here because the language travels in the body; only the
    // dictionary flag belongs in the query.
    ApiPath::Query query;
    if (enhanced())
        query.append({ u"enhanced"_s, u"1"_s });
    const ApiRequest request = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"vocab"_s }), body, query);
    const QJsonObject data = co_await m_client->fetchData(request);
    PodcastVocabItem item = PodcastVocabItem::fromJson(data);
    co_return item;
}

// Only the rating is sent. The word's state after the review is taken from the answer and not
// worked out here.
QCoro::Task<PodcastVocabItem> PodcastVocabApi::reviewVocab(QString id, ReviewRating rating)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"rating"_s, ReviewRatings::wireValue(rating));
    const ApiRequest request
        = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"vocab"_s, id, u"review"_s }), body);
    const QJsonObject data = co_await m_client->fetchData(request);
    PodcastVocabItem item = PodcastVocabItem::fromJson(data);
    co_return item;
}

QCoro::Task<> PodcastVocabApi::deleteVocab(QString id)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::del(ApiPath::v1({ u"podcast"_s, u"vocab"_s, id }));
    // The envelope is checked: a refused deletion must not look like a deleted word.
    co_await m_client->fetchData(request);
}
