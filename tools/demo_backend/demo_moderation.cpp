/*
 * Keeps the demo's moderation state: takedowns of shows and episodes, plus two kinds of tags per
 * show. Clients poll the public takedown list by version, while the internal routes need the debug
 * token and read or edit the same state. install() creates one State that its handlers share
 * through a shared_ptr, so it lives until the last handler is gone. Handlers lock its mutex before
 * they touch it, and the helpers that take a State rely on that lock.
 */
#include "demo_moderation.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUrl>

#include <memory>
#include <mutex>

using Reply = FakeBackend::Reply;
using Request = FakeBackend::Request;

namespace {

// Kind, show id and guid together identify an entry; for a show the guid is empty. The POST
// handler fills the fields by position, so their order here matters.
struct Takedown {
    QString kind;
    QString showId;
    QString rssGuid;
    QString title;
    QString reason;
    QString createdAt;
};

struct State {
    std::mutex mutex;
    std::map<std::string, QJsonObject> shows;
    std::vector<Takedown> takedowns; // newest first
    // Grows with each accepted POST or DELETE, which is how polling clients learn that the list
    // has changed.
    int version = 1;
    std::map<std::string, QJsonObject> dai; // show id -> {override, votes...}
    std::map<std::string, QJsonObject> lang; // show id -> {lang_target, lang_from}
};

bool authorised(const Request &req)
{
    return req.header("X-Internal-Debug-Token") == DemoModeration::debugToken;
}

Reply unauthorised()
{
    return Reply::error(401, 401, QStringLiteral("Debug token invalid or missing"));
}

QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// The show id of ".../shows/<id>/dai" (the path as decoded).
std::string showIdOf(const Request &req, const std::string &suffix)
{
    static const std::string prefix = "/api/v1/internal/podcast/shows/";
    const std::string &p = req.path;
    // The size test rejects an empty id and keeps the subtraction below from wrapping around. For
    // ".../shows/demo/dai" the prefix takes 31 characters and the suffix 4, leaving "demo".
    if (p.size() <= prefix.size() + suffix.size() || p.compare(0, prefix.size(), prefix) != 0
        || p.compare(p.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    return p.substr(prefix.size(), p.size() - prefix.size() - suffix.size());
}

// A tag value: letters, digits and hyphens, at most 16.
bool validLang(const QString &v)
{
    // "zh-Hans" passes, and so does an empty value, which is how a tag is cleared.
    if (v.size() > 16)
        return false;
    // isLetterOrNumber() alone would accept letters of other scripts; the 128 limit keeps the
    // value ASCII.
    for (QChar c : v)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    return true;
}

QJsonObject daiOf(State &s, const std::string &id)
{
    // Works on a copy, so the title, counts and states added below go into the reply and not into
    // the stored tag, which holds just the override.
    QJsonObject tag = s.dai[id];
    // An id missing from the catalogue still gets an answer, with an empty title.
    const QJsonObject show = s.shows.count(id) ? s.shows.at(id) : QJsonObject();
    tag.insert(QStringLiteral("show_id"), QString::fromStdString(id));
    tag.insert(QStringLiteral("title"), str(show, "title"));
    if (!tag.contains(QStringLiteral("override")))
        tag.insert(QStringLiteral("override"), QString());
    tag.insert(QStringLiteral("yes_users"), 3);
    tag.insert(QStringLiteral("no_users"), 1);
    tag.insert(QStringLiteral("yes_threshold"), 5);
    tag.insert(QStringLiteral("no_threshold"), 5);
    tag.insert(QStringLiteral("auto_state"), QStringLiteral("unknown"));
    // A set override decides the state: "yes" gives "yes", and an empty one falls back to
    // "unknown".
    tag.insert(QStringLiteral("state"),
        tag.value(QStringLiteral("override")).toString().isEmpty()
            ? QStringLiteral("unknown")
            : tag.value(QStringLiteral("override")).toString());
    return tag;
}

QJsonObject langOf(State &s, const std::string &id)
{
    // A copy again: the title and language are added for the reply and are not stored.
    QJsonObject tag = s.lang[id];
    const QJsonObject show = s.shows.count(id) ? s.shows.at(id) : QJsonObject();
    tag.insert(QStringLiteral("title"), str(show, "title"));
    tag.insert(QStringLiteral("language"), QStringLiteral("en"));
    for (const char *key : { "lang_target", "lang_from" })
        if (!tag.contains(QLatin1String(key)))
            tag.insert(QLatin1String(key), QString());
    return tag;
}

} // namespace

namespace DemoModeration {

void install(FakeBackend &backend, const std::map<std::string, QJsonObject> &shows)
{
    auto state = std::make_shared<State>();
    state->shows = shows;

    // The public list every client refreshes, by version.
    backend.on("GET", "/api/v1/podcast/takedowns", [state](const Request &req) {
        std::lock_guard lock(state->mutex);
        const QString version = QString::number(state->version);
        // Compared as text with the version this server last sent. The counter starts at 1, so a
        // client that sends no version gets the full list.
        if (req.param("version") == version.toStdString())
            return Reply::envelope(QJsonObject { { QStringLiteral("unchanged"), true } });
        QJsonArray showIds;
        QJsonArray episodes;
        for (const Takedown &t : state->takedowns) {
            if (t.kind == QStringLiteral("show"))
                showIds.append(t.showId);
            else
                episodes.append(QJsonObject {
                    { QStringLiteral("show_id"), t.showId }, { QStringLiteral("rss_guid"), t.rssGuid } });
        }
        return Reply::envelope(QJsonObject { { QStringLiteral("version"), version },
            { QStringLiteral("show_ids"), showIds }, { QStringLiteral("apple_collection_ids"), QJsonArray() },
            { QStringLiteral("episodes"), episodes } });
    });

    backend.on("GET", "/api/v1/internal/podcast/takedowns", [state](const Request &req) {
        if (!authorised(req))
            return unauthorised();
        std::lock_guard lock(state->mutex);
        QJsonArray items;
        for (const Takedown &t : state->takedowns) {
            const std::string id = t.showId.toStdString();
            const QJsonObject show = state->shows.count(id) ? state->shows.at(id) : QJsonObject();
            // A show's title comes from the catalogue, an episode's from the text posted with its
            // takedown, since the catalogue is looked up by show id.
            items.append(QJsonObject { { QStringLiteral("kind"), t.kind },
                { QStringLiteral("show_id"), t.showId }, { QStringLiteral("rss_guid"), t.rssGuid },
                { QStringLiteral("title"), t.kind == QStringLiteral("show") ? str(show, "title") : t.title },
                { QStringLiteral("show_title"), str(show, "title") },
                { QStringLiteral("cover_url"), str(show, "cover_url") },
                { QStringLiteral("reason"), t.reason }, { QStringLiteral("created_at"), t.createdAt } });
        }
        return Reply::envelope(QJsonObject { { QStringLiteral("items"), items } });
    });

    backend.on("POST", "/api/v1/internal/podcast/takedowns", [state](const Request &req) {
        if (!authorised(req))
            return unauthorised();
        const QJsonObject body = req.json();
        Takedown t { str(body, "kind"), str(body, "show_id"), str(body, "rss_guid"), str(body, "title"),
            str(body, "reason"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) };
        // An episode needs a guid as well as a show id, and a reason of exactly 200 still passes.
        // Nothing has been changed when this refuses.
        if ((t.kind != QStringLiteral("show") && t.kind != QStringLiteral("episode")) || t.showId.isEmpty()
            || (t.kind == QStringLiteral("episode") && t.rssGuid.isEmpty()) || t.reason.size() > 200)
            return Reply::error(400, 400, QStringLiteral("Invalid takedown"));
        // A guid sent along with a show is dropped, so that two takedowns of the same show compare
        // equal below and DELETE, which also empties it, finds the entry.
        if (t.kind == QStringLiteral("show"))
            t.rssGuid.clear();
        std::lock_guard lock(state->mutex);
        // Removing the old entry first means that a repeated takedown replaces it with the new
        // reason and time and moves it to the front, instead of listing it twice.
        std::erase_if(state->takedowns, [&](const Takedown &o) {
            return o.kind == t.kind && o.showId == t.showId && o.rssGuid == t.rssGuid;
        });
        state->takedowns.insert(state->takedowns.begin(), t);
        ++state->version;
        return Reply::envelope();
    });

    backend.on("DELETE", "/api/v1/internal/podcast/takedowns", [state](const Request &req) {
        if (!authorised(req))
            return unauthorised();
        const QJsonObject body = req.json();
        const QString kind = str(body, "kind");
        const QString showId = str(body, "show_id");
        const QString guid = kind == QStringLiteral("show") ? QString() : str(body, "rss_guid");
        std::lock_guard lock(state->mutex);
        std::erase_if(state->takedowns,
            [&](const Takedown &o) { return o.kind == kind && o.showId == showId && o.rssGuid == guid; });
        // Raised even if nothing matched; clients then just fetch an unchanged list once more.
        ++state->version;
        return Reply::envelope();
    });

    backend.onPrefix("*", "/api/v1/internal/podcast/shows/", [state](const Request &req) {
        if (!authorised(req))
            return unauthorised();
        std::lock_guard lock(state->mutex);
        // One handler serves both tags and tells them apart by the path's ending. A PUT stores
        // first and then falls through to the same reply as a read, so the caller gets the
        // resulting tag.
        if (const std::string id = showIdOf(req, "/dai"); !id.empty()) {
            if (req.method == "PUT") {
                const QString value = str(req.json(), "override");
                // An empty override is valid and withdraws an earlier "yes" or "no".
                if (!value.isEmpty() && value != QStringLiteral("yes") && value != QStringLiteral("no"))
                    return Reply::error(400, 400, QStringLiteral("Invalid override"));
                state->dai[id].insert(QStringLiteral("override"), value);
            }
            return Reply::envelope(daiOf(*state, id));
        }
        if (const std::string id = showIdOf(req, "/lang"); !id.empty()) {
            if (req.method == "PUT") {
                const QJsonObject body = req.json();
                const QString target = str(body, "lang_target");
                const QString from = str(body, "lang_from");
                // A source language makes sense only with a target: "ja" from "en" is stored, an
                // empty target with "en" is refused, and two empty values clear the tag.
                if (!validLang(target) || !validLang(from) || (target.isEmpty() && !from.isEmpty()))
                    return Reply::error(400, 400, QStringLiteral("Invalid value"));
                state->lang[id] = QJsonObject { { QStringLiteral("lang_target"), target },
                    { QStringLiteral("lang_from"), from } };
            }
            return Reply::envelope(langOf(*state, id));
        }
        // Reached by other endings and also by a path whose show id is empty.
        return Reply::error(404, 404, QStringLiteral("Not found"));
    });
}

} // namespace DemoModeration
