/*
 * Serves a fixed set of subtitle correction groups and records the decisions made on them. The
 * first list or review call of a user seeds that user's own copy through groupsOf(); list()
 * filters it by status and review() rewrites the status in place, so a decided group moves from
 * one list to another. Both calls check for a debug token first and then hold the mutex while they
 * touch the groups.
 */
#include "demo_corrections.h"

#include <QJsonObject>
#include <QString>

namespace {
// `slug` names the audio file and `show` the cover, both under the server's address:
// "02-rainy-day" becomes <base>/files/audio/02-rainy-day.mp3. Titles are read as UTF-8, while ids
// and slugs must stay Latin-1.
QJsonObject episode(const std::string &base, const char *show, const char *showTitle, const char *guid,
    const char *slug, const char *title, qint64 durationMs)
{
    const QString b = QString::fromStdString(base);
    return QJsonObject { { QStringLiteral("show_id"), QString::fromLatin1(show) },
        { QStringLiteral("rss_guid"), QString::fromLatin1(guid) },
        { QStringLiteral("title"), QString::fromUtf8(title) },
        { QStringLiteral("audio_url"),
            QString(
                b + QStringLiteral("/files/audio/") + QString::fromLatin1(slug) + QStringLiteral(".mp3")) },
        { QStringLiteral("duration_ms"), double(durationMs) },
        { QStringLiteral("show_title"), QString::fromUtf8(showTitle) },
        { QStringLiteral("cover_url"),
            QString(b + QStringLiteral("/files/covers/") + QString::fromLatin1(show)
                + QStringLiteral(".png")) } };
}

// `k` is the text as it stands and `v` its proposed replacement, such as "streat" and "street".
// Text that may hold Chinese or Japanese goes through fromUtf8; fromLatin1 would garble it.
QJsonObject group(const char *id, const char *status, const char *scope, const char *lang, int source,
    const char *k, const char *v, int count, qint64 startMs, const char *context, const char *showTitle,
    const QJsonValue &ep, const char *guidOrigin)
{
    QJsonObject g { { QStringLiteral("id"), QString::fromLatin1(id) },
        { QStringLiteral("status"), QString::fromLatin1(status) },
        { QStringLiteral("scope"), QString::fromLatin1(scope) },
        { QStringLiteral("lang"), QString::fromLatin1(lang) }, { QStringLiteral("source"), source },
        { QStringLiteral("k"), QString::fromUtf8(k) }, { QStringLiteral("v"), QString::fromUtf8(v) },
        { QStringLiteral("count"), count }, { QStringLiteral("start_ms"), double(startMs) },
        { QStringLiteral("seg_idx"), 3 }, { QStringLiteral("context_text"), QString::fromUtf8(context) },
        { QStringLiteral("show_title"), QString::fromUtf8(showTitle) },
        { QStringLiteral("rss_guid_origin"), QString::fromLatin1(guidOrigin) } };
    // With a null `ep` the key is left out altogether, so the client sees a group whose episode is
    // unknown; rss_guid_origin still names it, as in grp-4.
    if (!ep.isNull())
        g.insert(QStringLiteral("episode"), ep);
    return g;
}

std::string tokenOf(const FakeBackend::Request &req)
{
    return req.header("X-Internal-Debug-Token");
}
} // namespace

void DemoCorrections::install(FakeBackend &backend, FakeAuthServer &auth, const std::string &base)
{
    // Must be set before the first request: groupsOf() bakes the address into the episode URLs
    // when it seeds a user, and later changes would not reach those groups.
    m_base = base;
    const std::string prefix = "/api/v1/internal/podcast/corrections";
    backend.on("GET", prefix,
        [this, &auth](const FakeBackend::Request &req) { return list(auth.userOf(req), req); });
    backend.onPrefix("POST", prefix + "/",
        [this, &auth](const FakeBackend::Request &req) { return review(auth.userOf(req), req); });
}

// The caller must hold m_mutex, also for as long as it uses the returned reference. The reference
// itself stays valid when other users are added, since std::map does not move its elements.
QJsonArray &DemoCorrections::groupsOf(const std::string &user)
{
    auto it = m_groups.find(user);
    if (it != m_groups.end())
        return it->second;
    const QJsonObject coffee = episode(m_base, "demo-everyday-english", "Everyday English Walks",
        "demo-ew-001", "01-morning-coffee", "A Cup of Coffee in the Morning", 180000);
    const QJsonObject rain = episode(m_base, "demo-everyday-english", "Everyday English Walks", "demo-ew-002",
        "02-rainy-day", "A Rainy Day", 170000);
    // The set covers the cases a reviewer's screen has to show: the three statuses, the scopes
    // sentence, episode and show, a missing episode (grp-4), and a start beyond one hour (grp-3:
    // 3725000 ms is 1:02:05).
    QJsonArray groups {
        group("grp-1", "pending", "sentence", "origin", 0, "streat", "street", 3, 12500,
            "Anna lives in a quiet streat near the river.", "Everyday English Walks", coffee, "demo-ew-001"),
        group("grp-2", "pending", "episode", "zh-Hans", 3, "商店", "小店", 2, 65000,
            "每天早上她都走到街角的同一家商店。", "Everyday English Walks", coffee, "demo-ew-001"),
        group("grp-3", "pending", "show", "origin", 0, "whether", "weather", 5, 3725000,
            "The whether is cold, and the whether will not change today.", "Everyday English Walks", rain,
            "demo-ew-002"),
        group("grp-4", "pending", "sentence", "origin", 0, "recieve", "receive", 1, 42000,
            "You will recieve the email this afternoon.", "Work Talk in Plain English", QJsonValue(),
            "demo-wt-009"),
        group("grp-5", "approved", "sentence", "ja", 3, "コーヒ", "コーヒー", 4, 8000,
            "今日は友達と一緒に小さなコーヒショップへ行きます。", "Everyday English Walks", coffee,
            "demo-ew-001"),
        group("grp-6", "rejected", "sentence", "origin", 0, "colour", "color", 2, 99000,
            "The colour of the sky was grey.", "Everyday English Walks", rain, "demo-ew-002"),
    };
    return m_groups.emplace(user, groups).first->second;
}

FakeBackend::Reply DemoCorrections::list(const std::string &user, const FakeBackend::Request &req)
{
    if (tokenOf(req).empty())
        return FakeBackend::Reply::error(401, 401, QStringLiteral("debug token required"));
    // The match is exact, and each group has a status, so an empty or unknown value gives an empty
    // list and no error.
    const QString status = QString::fromStdString(req.param("status"));
    std::lock_guard lock(m_mutex);
    QJsonArray items;
    for (const QJsonValue &g : groupsOf(user))
        if (g.toObject().value(QStringLiteral("status")).toString() == status)
            items.append(g);
    return FakeBackend::Reply::envelope(QJsonObject { { QStringLiteral("items"), items } });
}

FakeBackend::Reply DemoCorrections::review(const std::string &user, const FakeBackend::Request &req)
{
    if (tokenOf(req).empty())
        return FakeBackend::Reply::error(401, 401, QStringLiteral("debug token required"));
    // ".../corrections/<id>/approve" or ".../reject"
    const QString rest = QString::fromStdString(req.path).section(QStringLiteral("/corrections/"), 1);
    // For "/api/v1/internal/podcast/corrections/grp-1/approve" the rest is "grp-1/approve", giving
    // id "grp-1" and action "approve". The action takes all that follows the first slash, so
    // "grp-1/approve/x" ends in the 404.
    const QString id = rest.section(QLatin1Char('/'), 0, 0);
    const QString action = rest.section(QLatin1Char('/'), 1);
    if (id.isEmpty() || (action != QStringLiteral("approve") && action != QStringLiteral("reject")))
        return FakeBackend::Reply::error(404, 404, QStringLiteral("not found"));
    std::lock_guard lock(m_mutex);
    QJsonArray &groups = groupsOf(user);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        // toObject() gives a copy, so the changed group has to be put back with replace() below.
        QJsonObject g = groups.at(i).toObject();
        if (g.value(QStringLiteral("id")).toString() != id)
            continue;
        // The current status is not consulted: a rejected group can still be approved, and
        // repeating a decision succeeds again.
        g.insert(QStringLiteral("status"),
            action == QStringLiteral("approve") ? QStringLiteral("approved") : QStringLiteral("rejected"));
        groups.replace(i, g);
        return FakeBackend::Reply::envelope();
    }
    return FakeBackend::Reply::error(404, 404, QStringLiteral("no such group"));
}
