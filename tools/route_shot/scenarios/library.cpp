// --library MODE: the library tab over its own fake backend: follows whose feeds are the real
// feeds of the shared test data, saved episodes, covers drawn here, and audio for a few
// downloads; a signed-in user. MODE is "guest", "content", "empty" (no follows, no saved
// episodes) or "error" (every list fails); --library-tab the sub-tab.

#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/discover/discover_controller.h"
#include "features/discover/discover_screens.h"
#include "features/library/library_screens.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"
#include "services/download/episode_download_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One row supplies several places: the id names the cover file and the JSON show_id, and the
// downloads look up their show title by it. Titles and authors are read as UTF-8, while id, feed
// and colours are read as Latin-1 and so must stay plain ASCII.
struct FeedShow {
    const char *id;
    const char *title;
    const char *author;
    const char *feed; // below the test data's rss/ folder
    // Becomes created_at through iso(), so a larger number is an older follow; the table runs from
    // the newest follow (2400 days) to the oldest (2900).
    int followedDaysAgo;
    const char *colours[2];
};

// savedEpisodes() and openLibrary() repeat some of these ids as literals. An id changed only here
// would leave their cover links without a drawn file and the matching download without a show
// title.
const FeedShow shows[] = {
    { "s-1865", "1865", "Lindsay Graham", "partytime/1865.xml", 2400, { "#7a3b2e", "#e0a96d" } },
    { "s-noagenda", "No Agenda", "Adam Curry & John C. Dvorak", "partytime/no-agenda.xml", 2500,
        { "#1d3557", "#a8dadc" } },
    { "s-garbage", "Sentimental Garbage", "Caroline O'Donoghue", "partytime/sentimental-garbage.xml", 2600,
        { "#6a4c93", "#f7aef8" } },
    { "s-themn", "The MN Show", "Minnesota Media", "partytime/themnshow.xml", 2700,
        { "#2a9d8f", "#e9c46a" } },
    { "s-tide", "Changing the Tide", "Tide Collective", "partytime/changing-the-tide.xml", 2800,
        { "#264653", "#90be6d" } },
    { "s-giantbomb", "Giant Bombcast", "Giant Bomb", "rssparser/giantbomb-podcast.rss", 2900,
        { "#9d0208", "#ffba08" } },
};

// Held at namespace scope because the app keeps asking it for data long after startBackend() has
// returned, and openLibrary() needs its base URL again.
std::unique_ptr<FakeBackend> g_backend;
// Owns the folder with the drawn covers and slow.mp3. QTemporaryDir deletes its folder when
// destroyed, so it has to live as long as the backend serves from it.
std::unique_ptr<QTemporaryDir> g_covers;
// Set by startBackend() and read again by openLibrary(), which decides from it whether to sign in
// and whether to queue downloads.
QString g_mode;

void drawCover(const FeedShow &show, const QString &path)
{
    // A new QImage holds uninitialised pixels; the gradient fill below covers the whole square
    // before the title is drawn.
    QImage image(400, 400, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 400, 400);
    g.setColorAt(0, QColor(QString::fromLatin1(show.colours[0])));
    g.setColorAt(1, QColor(QString::fromLatin1(show.colours[1])));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(64);
    f.setBold(true);
    p.setFont(f);
    // The 24 pixel margin on each side leaves a 352 by 352 box, in which long titles wrap and sit
    // at the bottom left.
    p.drawText(image.rect().adjusted(24, 24, -24, -24), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
        QString::fromUtf8(show.title));
    // Ends painting before the save; left to the destructor, the painter would still be active on
    // the image while it is written.
    p.end();
    image.save(path);
}

// Counts back from the current time in UTC, so an item saved 4 days ago stays 4 days old whenever
// the picture is taken.
QString iso(int daysAgo)
{
    return QDateTime::currentDateTimeUtc().addDays(-daysAgo).toString(Qt::ISODateWithMs);
}

// Builds the links from the same ids and paths that startBackend() serves: "s-1865" gets
// /covers/s-1865.png and /feeds/partytime/1865.xml under the base URL.
QJsonArray follows(const QString &base)
{
    QJsonArray out;
    for (const FeedShow &s : shows) {
        const QString id = QString::fromLatin1(s.id);
        out.append(QJsonObject { { u"show_id"_s, id }, { u"target_type"_s, u"show"_s },
            { u"title"_s, QString::fromUtf8(s.title) }, { u"author"_s, QString::fromUtf8(s.author) },
            { u"cover_url"_s, QString(base + u"/covers/"_s + id + u".png"_s) },
            { u"feed_url"_s, QString(base + u"/feeds/"_s + QString::fromLatin1(s.feed)) },
            { u"created_at"_s, iso(s.followedDaysAgo) } });
    }
    return out;
}

QJsonObject saved(const QString &base, const QString &showIndexId, const QString &title,
    const QString &showTitle, qint64 durationMs, int savedDaysAgo, bool withAudio)
{
    // The guid takes the first 12 characters of the title, so "Harbour walls" gives "saved-Harbour
    // wall". Titles that share those 12 characters would get the same guid.
    QJsonObject o { { u"show_id"_s, showIndexId }, { u"target_type"_s, u"episode"_s },
        { u"rss_guid"_s, QString(u"saved-"_s + title.left(12)) }, { u"title"_s, title },
        { u"show_title"_s, showTitle }, { u"author"_s, u"Merlowave Demo Studio"_s },
        { u"cover_url"_s, QString(base + u"/covers/"_s + showIndexId + u".png"_s) },
        { u"duration_ms"_s, durationMs }, { u"created_at"_s, iso(savedDaysAgo) } };
    // Without audio the key is left out altogether, not sent as an empty string.
    if (withAudio)
        o.insert(u"audio_url"_s, QString(base + u"/audio/"_s + showIndexId + u".mp3"_s));
    return o;
}

// The ages run from 1 to 20 days, newest first, with lengths such as 1'860'000 ms, which is 31
// minutes. The last entry covers the sparse case: zero duration and no audio link.
QJsonArray savedEpisodes(const QString &base)
{
    return QJsonArray {
        saved(base, u"s-themn"_s, u"Snow days and the state fair, explained slowly"_s, u"The MN Show"_s,
            1'860'000, 1, true),
        saved(base, u"s-1865"_s, u"Inside the Episode: S2E10"_s, u"1865"_s, 960'000, 4, true),
        saved(base, u"s-garbage"_s, u"Rebecca by Daphne du Maurier, with a guest who has never read it"_s,
            u"Sentimental Garbage"_s, 3'420'000, 9, true),
        saved(base, u"s-tide"_s, u"Harbour walls"_s, u"Changing the Tide"_s, 0, 20, false),
    };
}

// Before the app starts: starts the backend and points the app at it.
bool startBackend(const QString &mode, const QString &testdataDir)
{
    g_mode = mode;
    g_backend = std::make_unique<FakeBackend>();
    if (!g_backend->start())
        return false;
    // Read only after a successful start, since every cover, feed and audio link is built on it.
    const QString base = g_backend->baseUrl();
    g_covers = std::make_unique<QTemporaryDir>();
    for (const FeedShow &s : shows)
        drawCover(s, g_covers->filePath(QString::fromLatin1(s.id) + u".png"_s));
    g_backend->serveDirectory("/covers/", g_covers->path().toStdString());
    g_backend->serveDirectory("/feeds/", QDir(testdataDir).filePath(u"rss"_s).toStdString());
    // A few hundred kilobytes of "audio" for the downloads; one of them arrives slowly.
    const std::string audio(300 * 1024, '\x55');
    // Answers by prefix, so a.mp3, b.mp3 and the saved episodes' links such as /audio/s-themn.mp3
    // need no files of their own.
    g_backend->onPrefix("GET", "/audio/", FakeBackend::Reply::text(audio, 200, "audio/mpeg"));
    const QString slow = g_covers->filePath(u"slow.mp3"_s);
    {
        // The block closes the file, and so flushes its 8 MiB, before the route below can serve
        // it.
        QFile f(slow);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(8 << 20, '\x55'));
    }
    // This path also falls under the /audio/ prefix above; the exact route has to win for the
    // pacing to apply.
    g_backend->on("GET", "/audio/slow.mp3",
        FakeBackend::Reply::file(slow.toStdString(), "audio/mpeg").withPacing(16 * 1024, 500));
    // Only "content" fills the lists. "guest", "empty" and an unknown mode all get successful
    // replies with no items.
    const QJsonArray followList = mode == u"content" ? follows(base) : QJsonArray();
    const QJsonArray savedList = mode == u"content" ? savedEpisodes(base) : QJsonArray();
    const bool fail = mode == u"error";
    // The lists and the flag are captured by value because the handler runs after these locals are
    // gone.
    g_backend->on(
        "GET", "/api/v1/podcast/faves", [followList, savedList, fail](const FakeBackend::Request &req) {
            if (fail)
                return FakeBackend::Reply::error(500, 500, u"Internal error"_s);
            // One endpoint serves both lists: type=episode selects the saved episodes, and a
            // missing or different type gets the follows.
            const auto type = req.params.find("type");
            const bool episodes = type != req.params.end() && type->second == "episode";
            return FakeBackend::Reply::envelope(
                QJsonObject { { u"items"_s, episodes ? savedList : followList } });
        });
    // Set last, so a backend that fails to start leaves the environment as it was.
    qputenv("MERLOWAVE_API_URL", base.toUtf8());
    return true;
}

// Once the shell shows: signs in (except as a guest), queues the downloads ("content"),
// selects the sub-tab.
void openLibrary(int subTab)
{
    auto &locator = ServiceLocator::instance();
    if (g_mode != u"guest") {
        if (auto *auth = locator.find<AuthController>()) {
            // The values are made up; the faves handler above answers without looking at a token.
            auto session = std::make_shared<AuthSession>();
            session->accessToken = u"shot-token"_s;
            session->userId = u"shot-user"_s;
            session->nickname = u"Merle"_s;
            auth->setSession(session);
        }
    }
    if (g_mode == u"content") {
        if (auto *downloads = locator.find<EpisodeDownloadService>()) {
            const QString base = g_backend->baseUrl();
            struct Item {
                const char *show;
                const char *title;
                const char *file;
                qint64 durationMs;
            };
            // The second item shares its title and show with a saved episode but not its guid:
            // "dl-b.mp3" here, "saved-Snow days an" there. The third points at the paced file.
            const Item items[] = {
                { "s-1865", "Introducing 'History Daily' From Host Lindsay Graham", "a.mp3", 240'000 },
                { "s-themn", "Snow days and the state fair, explained slowly", "b.mp3", 1'860'000 },
                { "s-garbage", "Bonus: the books we pretend to have read", "slow.mp3", 2'700'000 },
            };
            for (const Item &i : items) {
                RssEpisode e;
                e.guid = u"dl-"_s + QString::fromLatin1(i.file);
                e.title = QString::fromUtf8(i.title);
                e.audioUrl = base + u"/audio/"_s + QString::fromLatin1(i.file);
                e.durationMs = i.durationMs;
                const QString showId = QString::fromLatin1(i.show);
                QString showTitle;
                // The title comes from the shows table by id; an id without a row leaves it empty.
                for (const FeedShow &s : shows)
                    if (showId == QString::fromLatin1(s.id))
                        showTitle = QString::fromUtf8(s.title);
                downloads->enqueue(e, base + u"/covers/"_s + showId + u".png"_s, showId, showTitle);
            }
            // Waits until the entries are listed, not until their audio has arrived. The 3 must
            // follow the number of items above, or the wait ends early or runs its full 5 seconds.
            RouteShot::waitFor([downloads] { return downloads->listEntries().size() >= 3; }, 5000);
        }
    }
    // The library is the Discover tab's first page, not the page it opens on.
    if (DiscoverScreens *discover = DiscoverScreens::installed())
        discover->controller()->selectTab(0);
    LibraryScreens *library = LibraryScreens::installed();
    // The timeline may not exist yet just after the tab is selected. If it never appears, the wait
    // runs out and the sub-tab is left alone.
    RouteShot::waitFor([library] { return library && library->heldTimeline() != nullptr; }, 5000);
    if (auto *timeline = library ? library->heldTimeline() : nullptr)
        timeline->selectSubTab(subTab);
}

class LibraryScenario : public RouteShot::Scenario {
public:
    LibraryScenario()
        : Scenario(u"library"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return {
            { u"library"_s,
                u"the library tab over its own fake backend and the test data's feeds: guest, content, empty "
                u"or error"_s,
                u"mode"_s },
            { u"library-tab"_s, u"with --library: the sub-tab 0..2"_s, u"index"_s, u"0"_s },
            { u"testdata"_s, u"the shared test data folder"_s, u"dir"_s,
                QStringLiteral(MERLOWAVE_TESTDATA_DIR) },
        };
    }

    bool prepare(RouteShot::Run &run) override
    {
        if (startBackend(run.value(u"library"_s), run.value(u"testdata"_s)))
            return true;
        qWarning("library: the fake backend did not start");
        return false;
    }

    // toInt() turns text that is not a number into 0, which is also the option's default.
    void opened(RouteShot::Run &run) override { openLibrary(run.value(u"library-tab"_s).toInt()); }
};

const RouteShot::Registrar<LibraryScenario> registrar;

} // namespace
