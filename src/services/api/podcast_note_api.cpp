/*
 * Maps the podcast/notes addresses onto calls that fetch, list, create, change and delete notes.
 * Both listings read their answer with readPage(), but only list() hands the cursor on; a caller
 * walks the pages by passing each nextCursor back until it is empty. Arguments are taken by value
 * so that they live in the coroutine frame while the answer is awaited.
 */
#include "services/api/podcast_note_api.h"

#include "models/json_read.h"
#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

PodcastNoteApi::PodcastNoteApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

PodcastNoteApi::NotePage PodcastNoteApi::readPage(const QJsonObject &data)
{
    NotePage page;
    page.items = ApiCall::readList<PodcastNote>(data, u"items"_s, &PodcastNote::fromJson);
    page.nextCursor = JsonRead::text(data.value(u"next_cursor"_s));
    return page;
}

QCoro::Task<PodcastNote> PodcastNoteApi::get(QString noteId)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"notes"_s, noteId }));
    const QJsonObject data = co_await m_client->fetchData(request);
    PodcastNote note = PodcastNote::fromJson(data);
    co_return note;
}

QCoro::Task<QList<PodcastNote>> PodcastNoteApi::listByEpisode(QString episodeId)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"notes"_s }), { { u"episode_id"_s, episodeId } });
    const QJsonObject data = co_await m_client->fetchData(request);
    // The cursor is dropped and no limit was sent, so the result holds as many notes as the server
    // puts into one answer.
    QList<PodcastNote> notes = readPage(data).items;
    co_return notes;
}

QCoro::Task<PodcastNoteApi::NotePage> PodcastNoteApi::list(QString cursor)
{
    ApiCall::requireClient(m_client);
    ApiPath::Query query;
    // The first page is asked for with limit=50 alone; later pages put the cursor before it.
    if (!cursor.isEmpty())
        query.append({ u"cursor"_s, cursor });
    query.append({ u"limit"_s, QString::number(pageSize) });
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"notes"_s }), query);
    const QJsonObject data = co_await m_client->fetchData(request);
    NotePage page = readPage(data);
    co_return page;
}

// The episode, start and sentence are written even when empty or 0, since 0 ms is a real start.
// The other keys appear only when they hold something.
OrderedJson PodcastNoteApi::createBody(const NewNote &n)
{
    OrderedJson body;
    body.add(u"episode_id"_s, n.episodeId);
    body.add(u"start_ms"_s, QJsonValue(n.startMs));
    body.add(u"sentence"_s, n.sentence);
    // The arguments are evaluated even when the condition is false, so wireValue() is called for
    // None as well and has to accept it.
    body.addIf(n.target != ExplainTarget::None, u"target_type"_s, ExplainTargets::wireValue(n.target));
    body.addIf(!n.targetText.isEmpty(), u"target_text"_s, n.targetText);
    body.addIf(!n.sessionId.isEmpty(), u"session_id"_s, n.sessionId);
    if (!n.snapshot.isEmpty()) {
        QList<OrderedJson> messages;
        for (const ExplainMessage &m : n.snapshot)
            messages.append(OrderedJson().add(u"role"_s, m.role).add(u"content"_s, m.content));
        body.add(u"snapshot"_s, messages);
    }
    body.addIf(!n.annotation.isEmpty(), u"annotation"_s, n.annotation);
    return body;
}

QCoro::Task<PodcastNoteApi::NoteSaveResult> PodcastNoteApi::create(NewNote note)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"notes"_s }), createBody(note));
    const QJsonObject data = co_await m_client->fetchData(request);
    // The new note sits one level down, under "note". If that is not an object, fromJson() gets an
    // empty one and decides what comes of it.
    const QJsonValue saved = data.value(u"note"_s);
    NoteSaveResult result { PodcastNote::fromJson(saved.isObject() ? saved.toObject() : QJsonObject()) };
    co_return result;
}

QCoro::Task<> PodcastNoteApi::updateAnnotation(QString noteId, QString annotation)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    // Added without a condition: an empty annotation is sent as an empty string here, whereas
    // createBody() leaves it out.
    body.add(u"annotation"_s, annotation);
    const ApiRequest request
        = ApiCall::json("PATCH", ApiPath::v1({ u"podcast"_s, u"notes"_s, noteId }), body);
    // The returned data is not needed, but the wait is: a failed request throws from here.
    co_await m_client->fetchData(request);
}

QCoro::Task<> PodcastNoteApi::remove(QString noteId)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::del(ApiPath::v1({ u"podcast"_s, u"notes"_s, noteId }));
    co_await m_client->fetchData(request);
}
