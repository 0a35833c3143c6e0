/*
 * Answers the note calls from one in-memory Store that all the route lambdas share.
 * installDemoNotes fills the episode table from the demo JSON first, then registers the routes.
 * Each handler asks the auth server for the user, answers 401 if there is none, and holds the
 * store's mutex while it touches notes. create copies the episode's fields into the new note, so
 * later reads need no lookup. Lists drop the saved conversation through listed; create and the
 * single read send the whole note.
 */
#include "demo_notes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Reply = FakeBackend::Reply;
using Request = FakeBackend::Request;

// The text limits count UTF-16 units, as QString::size does. A sentence or annotation over its
// limit is refused with 400, while target text and snapshot messages are cut to fit.
constexpr int maxNotesPerUser = 10000;
constexpr int maxTextLength = 4000;
constexpr int maxAnnotationLength = 500;
constexpr int maxSnapshotMessages = 64;

// The mutex guards everything here once requests arrive. loadEpisodes runs without it, because no
// route exists yet at that point.
struct Store {
    std::mutex mutex;
    std::map<std::string, std::vector<QJsonObject>> notes; // user -> notes, oldest first
    std::map<QString, QJsonObject> episodes; // episode id -> the fields a note carries
    // One counter serves all users, so a note id is unique in the whole store and is not used
    // again after a delete.
    long long next = 1;
};

// A file that cannot be opened, bad JSON and a top level that is not an object all give an empty
// object. The loops over it then run zero times and the server starts without that content.
QJsonObject readJson(const QString &path, const std::string &base)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    // Replacing in the raw bytes before parsing reaches the address in every field, however deeply
    // nested.
    text.replace("http://demo.invalid", QByteArray::fromStdString(base));
    return QJsonDocument::fromJson(text).object();
}

// Episode id -> show id, guid, titles, cover, audio and length, from the transcript statuses
// of routes.json and the episodes of catalog.json.
void loadEpisodes(Store &store, const std::string &dir, const std::string &base)
{
    const QDir folder(QString::fromStdString(dir));
    // The two files are joined by guid: the catalog has titles and audio but is not keyed by
    // episode id, and the transcript statuses supply that id.
    std::map<QString, QJsonObject> byGuid;
    const QJsonObject catalog = readJson(folder.filePath(QStringLiteral("catalog.json")), base);
    const QJsonObject lists = catalog.value(QStringLiteral("episodes")).toObject();
    // The lists are grouped by key and may repeat an episode; the last one visited for a guid
    // stays.
    for (auto it = lists.begin(); it != lists.end(); ++it)
        for (const QJsonValue &e : it.value().toArray())
            byGuid[e.toObject().value(QStringLiteral("rss_guid")).toString()] = e.toObject();
    const QJsonArray routes = readJson(folder.filePath(QStringLiteral("routes.json")), base)
                                  .value(QStringLiteral("routes"))
                                  .toArray();
    for (const QJsonValue &r : routes) {
        const QJsonObject route = r.toObject();
        if (!route.value(QStringLiteral("path"))
                 .toString()
                 .startsWith(QStringLiteral("/api/v1/podcast/transcripts")))
            continue;
        for (const QJsonValue &v :
            route.value(QStringLiteral("data")).toObject().value(QStringLiteral("items")).toArray()) {
            const QJsonObject status = v.toObject();
            const QString id = status.value(QStringLiteral("episode_id")).toString();
            if (id.isEmpty())
                continue;
            const QString guid = status.value(QStringLiteral("rss_guid")).toString();
            // A guid the catalog lacks gives an empty object here, and the facts then hold only
            // the show id and guid.
            const QJsonObject ep = byGuid[guid];
            QJsonObject facts { { QStringLiteral("show_id"), status.value(QStringLiteral("show_id")) },
                { QStringLiteral("rss_guid"), guid } };
            if (!ep.isEmpty()) {
                facts.insert(QStringLiteral("episode_title"), ep.value(QStringLiteral("title")));
                facts.insert(QStringLiteral("show_title"), ep.value(QStringLiteral("show_title")));
                facts.insert(QStringLiteral("show_cover_url"), ep.value(QStringLiteral("cover_url")));
                facts.insert(QStringLiteral("audio_url"), ep.value(QStringLiteral("audio_url")));
                facts.insert(QStringLiteral("episode_duration_ms"), ep.value(QStringLiteral("duration_ms")));
            }
            store.episodes[id] = facts;
        }
    }
}

Reply signInRequired()
{
    return Reply::error(401, 401, QStringLiteral("Sign in required"));
}

Reply notFound()
{
    return Reply::error(404, 404, QStringLiteral("Note not found"));
}

// The note without its conversation, as the lists send it.
QJsonObject listed(QJsonObject note)
{
    // The flag must be computed before the next line removes the array it looks at. The parameter
    // is a copy, so the stored note keeps its conversation.
    note.insert(QStringLiteral("has_snapshot"), !note.value(QStringLiteral("snapshot")).toArray().isEmpty());
    note.remove(QStringLiteral("snapshot"));
    return note;
}

// For "/api/v1/podcast/notes/note-7" this gives "note-7". A path with nothing after the prefix
// gives an empty id, which no stored note has, so the caller answers 404.
std::string idOf(const Request &req)
{
    const std::string prefix = "/api/v1/podcast/notes/";
    return req.path.size() > prefix.size() ? req.path.substr(prefix.size()) : std::string();
}

// Works in two ways: with episode_id it sends all notes of that episode without paging, otherwise
// one page of all the user's notes.
Reply list(Store &store, const std::string &user, const Request &req)
{
    if (user.empty())
        return signInRequired();
    // Held until the return, because `all` is a reference into the map that another request could
    // change.
    std::lock_guard lock(store.mutex);
    const std::vector<QJsonObject> &all = store.notes[user];
    QJsonArray items;
    const QString episode = QString::fromStdString(req.param("episode_id"));
    if (!episode.isEmpty()) {
        std::vector<QJsonObject> matching;
        for (const QJsonObject &n : all)
            if (n.value(QStringLiteral("episode_id")).toString() == episode)
                matching.push_back(n);
        // A stable sort keeps notes with the same start in the order they were made.
        std::stable_sort(matching.begin(), matching.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("start_ms")).toInteger()
                < b.value(QStringLiteral("start_ms")).toInteger();
        });
        for (const QJsonObject &n : matching)
            items.append(listed(n));
        return Reply::envelope(QJsonObject { { QStringLiteral("items"), items } });
    }
    // Newest first; the cursor is the position of the next page.
    bool ok = false;
    long long from = QString::fromStdString(req.param("cursor")).toLongLong(&ok);
    if (!ok || from < 0)
        from = 0;
    // A limit outside 1 to 100 is not clamped but becomes 50, so 200 also gives 50.
    long long limit = QString::fromStdString(req.param("limit")).toLongLong(&ok);
    if (!ok || limit <= 0 || limit > 100)
        limit = 50;
    const long long count = static_cast<long long>(all.size());
    // The vector is oldest first, so it is read from its end. With 120 notes, cursor 50 and limit
    // 50, i runs from 50 to 99 and reads indexes 69 down to 20; the next cursor is 100. That page
    // reads 19 down to 0 and sends no cursor, since 150 is not below 120.
    for (long long i = from; i < count && i < from + limit; ++i)
        items.append(listed(all[static_cast<size_t>(count - 1 - i)]));
    QJsonObject data { { QStringLiteral("items"), items } };
    if (from + limit < count)
        data.insert(QStringLiteral("next_cursor"), QString::number(from + limit));
    return Reply::envelope(data);
}

Reply create(Store &store, const std::string &user, const Request &req)
{
    if (user.empty())
        return signInRequired();
    const QJsonObject body = req.json();
    const QString episode = body.value(QStringLiteral("episode_id")).toString();
    const QString sentence = body.value(QStringLiteral("sentence")).toString();
    const QString annotation = body.value(QStringLiteral("annotation")).toString();
    // The number check matters because toInteger would turn a missing start into 0 and file the
    // note at the episode's beginning.
    if (episode.isEmpty() || episode.size() > 200 || sentence.size() > maxTextLength
        || annotation.size() > maxAnnotationLength || !body.value(QStringLiteral("start_ms")).isDouble())
        return Reply::error(400, 400, QStringLiteral("Invalid note"));
    const QString session = body.value(QStringLiteral("session_id")).toString();
    const long long startMs = body.value(QStringLiteral("start_ms")).toInteger();
    std::lock_guard lock(store.mutex);
    std::vector<QJsonObject> &mine = store.notes[user];
    // One plain note per line, as the real service keeps it.
    if (session.isEmpty()) {
        // A repeated create returns the stored note unchanged, without the new annotation. Notes
        // with a session id skip this search, so several of them can share a line.
        for (const QJsonObject &n : mine)
            if (n.value(QStringLiteral("episode_id")).toString() == episode
                && n.value(QStringLiteral("start_ms")).toInteger() == startMs
                && n.value(QStringLiteral("session_id")).toString().isEmpty())
                return Reply::envelope(
                    QJsonObject { { QStringLiteral("note"), n }, { QStringLiteral("existed"), true } });
    }
    // Checked after the duplicate search, so a user at the limit still gets an existing note back.
    if (mine.size() >= maxNotesPerUser)
        return Reply::error(429, 429, QStringLiteral("Too many notes"));
    QJsonArray snapshot;
    // Each message is rebuilt from its role and content alone, so other keys are dropped. The
    // first 64 messages are kept.
    for (const QJsonValue &m : body.value(QStringLiteral("snapshot")).toArray()) {
        if (snapshot.size() >= maxSnapshotMessages)
            break;
        const QJsonObject message = m.toObject();
        snapshot.append(
            QJsonObject { { QStringLiteral("role"), message.value(QStringLiteral("role")).toString() },
                { QStringLiteral("content"),
                    message.value(QStringLiteral("content")).toString().left(maxTextLength) } });
    }
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // Starts from a copy of the episode's facts, and the request's values are added on top. An
    // unknown episode id starts from an empty object and is still accepted.
    QJsonObject note = store.episodes[episode];
    note.insert(QStringLiteral("id"), QStringLiteral("note-%1").arg(store.next++));
    note.insert(QStringLiteral("episode_id"), episode);
    note.insert(QStringLiteral("start_ms"), startMs);
    note.insert(QStringLiteral("sentence"), sentence);
    note.insert(QStringLiteral("target_type"), body.value(QStringLiteral("target_type")).toString().left(16));
    note.insert(QStringLiteral("target_text"),
        body.value(QStringLiteral("target_text")).toString().left(maxTextLength));
    note.insert(QStringLiteral("session_id"), session.left(200));
    note.insert(QStringLiteral("annotation"), annotation);
    note.insert(QStringLiteral("snapshot"), snapshot);
    note.insert(QStringLiteral("created_at"), now);
    note.insert(QStringLiteral("updated_at"), now);
    // Appending keeps the oldest-first order that list's reversed index relies on.
    mine.push_back(note);
    return Reply::envelope(
        QJsonObject { { QStringLiteral("note"), note }, { QStringLiteral("existed"), false } });
}

// The user's note with the path's id, or null.
QJsonObject *find(Store &store, const std::string &user, const std::string &id)
{
    // The caller must hold the mutex for as long as it uses the pointer, since a create or delete
    // can move the vector's elements. Only this user's notes are searched, so another user's id
    // ends in 404.
    for (QJsonObject &n : store.notes[user])
        if (n.value(QStringLiteral("id")).toString().toStdString() == id)
            return &n;
    return nullptr;
}

} // namespace

// The routes keep a reference to `auth`, so it must outlive them.
void installDemoNotes(
    FakeBackend &backend, FakeAuthServer &auth, const std::string &dir, const std::string &base)
{
    // Lives as long as the server's routes, which hold it.
    auto store = std::make_shared<Store>();
    loadEpisodes(*store, dir, base);
    backend.on("GET", "/api/v1/podcast/notes",
        [store, &auth](const Request &req) { return list(*store, auth.userOf(req), req); });
    backend.on("POST", "/api/v1/podcast/notes",
        [store, &auth](const Request &req) { return create(*store, auth.userOf(req), req); });
    backend.onPrefix("GET", "/api/v1/podcast/notes/", [store, &auth](const Request &req) {
        const std::string user = auth.userOf(req);
        if (user.empty())
            return signInRequired();
        std::lock_guard lock(store->mutex);
        const QJsonObject *note = find(*store, user, idOf(req));
        return note ? Reply::envelope(*note) : notFound();
    });
    backend.onPrefix("PATCH", "/api/v1/podcast/notes/", [store, &auth](const Request &req) {
        const std::string user = auth.userOf(req);
        if (user.empty())
            return signInRequired();
        // A missing or non-string annotation is refused, but an empty string is accepted and
        // clears the text.
        const QJsonValue annotation = req.json().value(QStringLiteral("annotation"));
        if (!annotation.isString() || annotation.toString().size() > maxAnnotationLength)
            return Reply::error(400, 400, QStringLiteral("Invalid annotation"));
        std::lock_guard lock(store->mutex);
        QJsonObject *note = find(*store, user, idOf(req));
        if (!note)
            return notFound();
        // Only the annotation and the update time change. The note keeps its place in the
        // newest-first list, which follows creation.
        note->insert(QStringLiteral("annotation"), annotation.toString());
        note->insert(QStringLiteral("updated_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        return Reply::envelope(QJsonObject());
    });
    backend.onPrefix("DELETE", "/api/v1/podcast/notes/", [store, &auth](const Request &req) {
        const std::string user = auth.userOf(req);
        if (user.empty())
            return signInRequired();
        std::lock_guard lock(store->mutex);
        std::vector<QJsonObject> &mine = store->notes[user];
        const std::string id = idOf(req);
        const auto before = mine.size();
        // Ids are unique, so at most one note goes. An unchanged size means nothing matched, and
        // deleting the same note twice therefore gives 404 the second time.
        std::erase_if(mine, [&](const QJsonObject &n) {
            return n.value(QStringLiteral("id")).toString().toStdString() == id;
        });
        return mine.size() == before ? notFound() : Reply::envelope(QJsonObject());
    });
}
