// --notes MODE: the notes screens over route_shot's own fake backend and a signed-in user.
// MODE "list" (notes of three shows), "empty", "error" (the first page fails), "detail" (the
// first note opened: a sheet on compact windows, the vocabulary tab's pane on wide ones),
// "detail-zh" (the same with the saved AI answer in Chinese, bold words among it),
// "dialog" (its annotation dialog over it), or "episode" (only the backend and the user: with
// --episode-feed, the episode page's notes section shows that episode's notes).

#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/notes/note_controller.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Serves six made-up notes from a local backend and drives the notes screens over them with a
// signed-in user. prepare() starts the backend and publishes its address through the environment.
// started() and tabShown() both set the session, and opened() goes on into the detail and the
// dialog for the modes that need them. The notes are built once and copied into the request
// handlers, so the list and the detail agree. The backend is held at file level because it must
// keep answering long after prepare() has returned.
std::unique_ptr<FakeBackend> g_backend;
// QTemporaryDir deletes its folder when destroyed, so it is kept here for as long as the covers
// are served.
std::unique_ptr<QTemporaryDir> g_covers;
// Read by noteJson(), so startBackend() sets it before it builds any note.
bool g_chineseAnswer = false;

// Texts are UTF-8 literals, and an absent one is an empty string, not null: noteJson()
// dereferences target to test for it.
struct Sample {
    const char *sentence;
    const char *target; // word or selection, "" for a plain line
    const char *annotation;
    qint64 startMs;
    bool snapshot;
};

// The order matters: index 2 becomes note-3, the row opened() opens, and it is the one entry with
// a selection, an annotation and a snapshot together.
const Sample samples[] = {
    { "I usually grab a coffee on my way to the station.", "grab", "grab = take quickly; casual", 12'400,
        false },
    { "The market opens early, so we should get there before the crowds.", "", "", 48'900, true },
    { "She told me to take it easy and not to worry about the test.", "take it easy",
        "Relax; don't work too hard. Often said when saying goodbye.", 95'200, true },
    { "Could you pass me the salt, please?", "", "Polite request with \"could\".", 132'050, false },
    { "We ran out of milk, so I popped into the corner shop.", "popped into", "", 187'300, false },
    { "Honestly, I'd rather stay in tonight and watch a film.", "", "", 3'725'000, false },
};

// Builds note i in its full form. For i = 2 the id is note-3, the guid shot-guid-2 and the start
// 95,200 + 2 * 1000 = 97,200 ms. An index past the table wraps round to the same texts with new
// ids and later starts.
QJsonObject noteJson(int i, const QString &base)
{
    const Sample &s = samples[i % std::size(samples)];
    // Of six notes, indexes 1 and 4 go to the kitchen show and the other four to the English one.
    const bool cook = i % 3 == 1;
    const QString show = cook ? u"demo-city-kitchen"_s : u"demo-everyday-english"_s;
    // target_type follows from the target text: "grab" gives word, "take it easy" has a space and
    // gives selection, and an empty target gives an empty type.
    QJsonObject o { { u"id"_s, u"note-%1"_s.arg(i + 1) }, { u"episode_id"_s, u"ep-shot"_s },
        { u"start_ms"_s, double(s.startMs + i * 1000) }, { u"sentence"_s, QString::fromUtf8(s.sentence) },
        { u"target_type"_s,
            *s.target ? (QString::fromUtf8(s.target).contains(u' ') ? u"selection"_s : u"word"_s)
                      : QString() },
        { u"target_text"_s, QString::fromUtf8(s.target) },
        { u"annotation"_s, QString::fromUtf8(s.annotation) }, { u"show_id"_s, show },
        { u"rss_guid"_s, u"shot-guid-%1"_s.arg(i) },
        { u"episode_title"_s, cook ? u"Saturday at the Market"_s : u"Morning Coffee, Slowly"_s },
        { u"show_title"_s, cook ? u"The City Kitchen"_s : u"Everyday English Walks"_s },
        { u"show_cover_url"_s, QString(base + u"/covers/"_s + show + u".png"_s) },
        { u"audio_url"_s, QString(base + u"/audio/shot.mp3"_s) }, { u"episode_duration_ms"_s, 1'800'000 },
        { u"created_at"_s, u"2026-12-20T09:30:00Z"_s } };
    // Without a snapshot the key is left out altogether, since the list handler takes has_snapshot
    // from its presence.
    if (s.snapshot) {
        o.insert(u"snapshot"_s,
            QJsonArray {
                QJsonObject { { u"role"_s, u"user"_s }, { u"content"_s, u"What does this line mean?"_s } },
                QJsonObject { { u"role"_s, u"assistant"_s },
                    { u"content"_s,
                        g_chineseAnswer
                            ? u"**意思**：说话人想在人**多起来之前**到那里。\n\n- *opens early*：很早就开门\n"
                              u"- **the crowds**：同一时间的很多人\n\n日本語では「**混雑**する前に着きたい」。"_s
                            : u"**Meaning**: the speaker wants to go *before* it gets busy.\n\n- *opens "
                              u"early*: starts "
                              u"its day early\n- *the crowds*: many people at once"_s } } });
    }
    return o;
}

// Paints a diagonal two-colour gradient; the image format follows from the suffix of path.
void drawCover(const QString &path, const char *from, const char *to)
{
    QImage image(200, 200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 200, 200);
    g.setColorAt(0, QColor(QString::fromLatin1(from)));
    g.setColorAt(1, QColor(QString::fromLatin1(to)));
    p.fillRect(image.rect(), g);
    // Painting has to end before the image is saved.
    p.end();
    image.save(path);
}

// Sets up all routes for one mode. It returns false before any route or the environment is touched
// when the server cannot start.
bool startBackend(const QString &mode)
{
    g_backend = std::make_unique<FakeBackend>();
    if (!g_backend->start())
        return false;
    // Taken after the start, because the cover and audio links inside the notes are built from it.
    const QString base = g_backend->baseUrl();
    g_chineseAnswer = mode == u"detail-zh";
    g_covers = std::make_unique<QTemporaryDir>();
    // The file names must equal the show ids, as noteJson() links to /covers/ plus the show id
    // plus .png.
    drawCover(g_covers->filePath(u"demo-everyday-english.png"_s), "#ff8a65", "#ffd54f");
    drawCover(g_covers->filePath(u"demo-city-kitchen.png"_s), "#26a69a", "#9ccc65");
    g_backend->serveDirectory("/covers/", g_covers->path().toStdString());
    // Stays empty in the empty mode, so the detail route below then answers 404 for every id.
    QJsonArray all;
    if (mode != u"empty")
        for (int i = 0; i < 6; ++i)
            all.append(noteJson(i, base));
    const bool fail = mode == u"error";
    // The notes and the flag are captured by value because the handler runs after this function
    // has returned.
    g_backend->on("GET", "/api/v1/podcast/notes", [all, fail](const FakeBackend::Request &req) {
        if (fail)
            return FakeBackend::Reply::error(500, 500, u"Internal error"_s);
        QJsonArray items;
        // Each note is copied and cut down to its list form. has_snapshot has to be worked out
        // before the snapshot is removed, or it would be false for all of them.
        for (const QJsonValue &v : all) {
            QJsonObject n = v.toObject();
            n.insert(u"has_snapshot"_s, n.contains(u"snapshot"_s));
            n.remove(u"snapshot"_s);
            items.append(n);
        }
        // One more page waits behind the list, so its end shows the paging mark.
        QJsonObject data { { u"items"_s, items } };
        // A request for one episode gets its notes as a single page, with no cursor.
        if (req.param("episode_id").empty() && !items.isEmpty())
            data.insert(u"next_cursor"_s, u"more"_s);
        // The first page answers at once. A request with a cursor is held for 600,000 ms, ten
        // minutes, so the next page is still loading when the picture is taken.
        return FakeBackend::Reply::envelope(data).withDelay(req.param("cursor").empty() ? 0 : 600'000);
    });
    // The id is the last path segment, so a path ending in /notes/note-3 finds note-3, here with
    // its full snapshot.
    g_backend->onPrefix("GET", "/api/v1/podcast/notes/", [all](const FakeBackend::Request &req) {
        const QString id = QString::fromStdString(req.path).section(u'/', -1);
        for (const QJsonValue &v : all)
            if (v.toObject().value(u"id"_s).toString() == id)
                return FakeBackend::Reply::envelope(v.toObject());
        return FakeBackend::Reply::error(404, 404, u"Not found"_s);
    });
    // The episode page asks which backend episode a (show, guid) is.
    g_backend->on("POST", "/api/v1/podcast/transcripts/batch", [](const FakeBackend::Request &req) {
        QJsonArray items;
        // Each item is sent back with its own fields plus ep-shot, the episode id the notes carry,
        // so whichever episode the page asks about owns these notes.
        for (const QJsonValue &r : req.json().value(u"items"_s).toArray()) {
            QJsonObject status = r.toObject();
            status.insert(u"status"_s, u"none"_s);
            status.insert(u"episode_id"_s, u"ep-shot"_s);
            items.append(status);
        }
        return FakeBackend::Reply::envelope(QJsonObject { { u"items"_s, items } });
    });
    // Has to be set before the API address is read from the environment.
    qputenv("MERLOWAVE_API_URL", base.toUtf8());
    return true;
}

// Depth-first search for a visible item by name. isVisible() already counts hidden ancestors, so a
// match inside a hidden branch is passed over. A null root gives null, which lets opened() run
// without a view.
QQuickItem *find(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = find(child, name))
            return found;
    return nullptr;
}

class NotesScenario : public RouteShot::Scenario {
public:
    NotesScenario()
        : Scenario(u"notes"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"notes"_s,
            u"the notes screens over their own backend: list, empty, error, detail, detail-zh, dialog or episode"_s,
            u"mode"_s } };
    }

    bool prepare(RouteShot::Run &run) override
    {
        m_mode = run.value(u"notes"_s);
        if (startBackend(m_mode))
            return true;
        qWarning("notes: the fake backend did not start");
        return false;
    }

    void started(RouteShot::Run &) override { signIn(); }
    // Again once the shell shows: start-up may have restored "signed out" in between.
    void tabShown(RouteShot::Run &) override { signIn(); }

    // Builds a fresh session on each call, so calling it twice is harmless, and does nothing when
    // no AuthController is registered.
    static void signIn()
    {
        if (auto *auth = ServiceLocator::instance().find<AuthController>()) {
            auto session = std::make_shared<AuthSession>();
            session->accessToken = u"shot-token"_s;
            session->userId = u"shot-user"_s;
            session->nickname = u"Merle"_s;
            auth->setSession(session);
        }
    }

    void opened(RouteShot::Run &run) override
    {
        // The other modes are complete once the route is open.
        if (m_mode != u"detail" && m_mode != u"detail-zh" && m_mode != u"dialog")
            return;
        // The sheets live in the window's overlay, beside the root item.
        QQuickItem *root = run.view ? run.view->contentItem() : nullptr;
        // The rows arrive with the backend's answer, so row index 2 is opened only after its item
        // shows or 5 seconds have passed.
        RouteShot::waitFor([&] { return find(root, u"note-note-3"_s) != nullptr; }, 5000);
        // The third note: a selection target, an annotation and an AI conversation.
        if (QQuickItem *page = find(root, u"notes-list-page"_s))
            QMetaObject::invokeMethod(page, "openRow", Q_ARG(QVariant, QVariant(2)));
        RouteShot::waitFor([&] { return find(root, u"note-detail-sentence"_s) != nullptr; }, 5000);
        // The condition is never true, so this is a plain 600 ms pause for the detail to come to
        // rest before the dialog opens over it.
        RouteShot::waitFor([] { return false; }, 600);
        if (m_mode == u"dialog") {
            if (QQuickItem *edit = find(root, u"note-edit-annotation"_s))
                QMetaObject::invokeMethod(edit, "clicked");
            // The field appearing is the sign that the dialog is up.
            RouteShot::waitFor([&] { return find(root, u"note-annotation-field"_s) != nullptr; }, 5000);
        }
    }

private:
    // Set in prepare() and read again in opened().
    QString m_mode;
};

const RouteShot::Registrar<NotesScenario> registrar;

} // namespace
