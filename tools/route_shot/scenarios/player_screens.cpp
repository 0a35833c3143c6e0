// --player-screens WHAT: the mini player, the queue sheet and the cache button with the demo
// shows. Before the first frame a scripted player runs over the app's store with the queue, a
// temporary list and the history seeded; after the route settled the bar shrinks, the sheet
// opens on a tab, or the cache buttons are laid over the window. WHAT: parked, playing, shrunk,
// queue, temp, history, empty, cache, cellular. Covers come from the backend (--api or
// MERLOWAVE_API_URL) when there is one.

#include "app/service_locator.h"
#include "features/player/player_expansion.h"
#include "models/rss_episode.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/playback_store.h"
#include "services/queue/temp_playlist_service.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PlayerShotRig;

namespace {

// One row of the demo table. episodeOf() turns it into what the player and the downloads take,
// recordOf() into what the store keeps. Both build the same guid and audio URL from it, so a
// seeded row and a played episode agree.
struct DemoEpisode {
    const char *show;
    const char *showTitle;
    const char *guid;
    const char *title;
    qint64 durationMs;
};

// Picked by index below, so the order matters: rows 0 and 1 feed the temporary list and the cache
// buttons, rows 2, 4 and 1 the queue, rows 5 and 3 the history, and row 2 is the one played. The
// QML in showScreens() repeats the guids and titles of rows 0 to 2 and has to change with them.
const DemoEpisode demo[] = {
    { "demo-everyday-english", "Everyday English Walks", "demo-ew-001", "A Cup of Coffee in the Morning",
        312'000 },
    { "demo-everyday-english", "Everyday English Walks", "demo-ew-002", "What Is the Weather Like?",
        287'000 },
    { "demo-city-kitchen", "The City Kitchen", "demo-ck-001", "A Simple Tomato Soup", 356'000 },
    { "demo-city-kitchen", "The City Kitchen", "demo-ck-002", "Saturday at the Market", 341'000 },
    { "demo-work-talk", "Work Talk in Plain English", "demo-wt-001", "The First Day at a New Job", 402'000 },
    { "demo-work-talk", "Work Talk in Plain English", "demo-wt-002", "Writing a Short Email", 298'000 },
};

// Set at the top of seedPlayer(), before the first coverOf() call. Empty means there is no
// backend, and so no covers.
QString g_api;

// The base is joined as it is, so it should come without a trailing slash: show "demo-work-talk"
// gives the base plus "/files/covers/demo-work-talk.png".
QString coverOf(const QString &show)
{
    return g_api.isEmpty() ? QString() : g_api + u"/files/covers/"_s + show + u".png"_s;
}

RssEpisode episodeOf(const DemoEpisode &d)
{
    RssEpisode e;
    e.guid = QString::fromLatin1(d.guid);
    e.title = QString::fromLatin1(d.title);
    // The .invalid domain is reserved and never resolves, so this URL cannot reach a real host.
    // The cache states replace it with one of the local server.
    e.audioUrl = u"https://cdn.invalid/"_s + e.guid + u".mp3"_s;
    e.durationMs = d.durationMs;
    return e;
}

// progress is a fraction of the duration, from 0.0 to 1.0, and is not clamped here.
PlaybackRecord recordOf(const DemoEpisode &d, double progress, const QDateTime &at)
{
    PlaybackRecord r;
    r.showId = QString::fromLatin1(d.show);
    r.rssGuid = QString::fromLatin1(d.guid);
    r.title = QString::fromLatin1(d.title);
    r.audioUrl = u"https://cdn.invalid/"_s + r.rssGuid + u".mp3"_s;
    r.showTitle = QString::fromLatin1(d.showTitle);
    r.coverUrl = coverOf(r.showId);
    r.durationMs = d.durationMs;
    // The cast drops any fraction of a millisecond: 0.6 of row 1's 287,000 ms is 172,200 ms, and
    // 1.0 gives the full duration.
    r.positionMs = qint64(progress * double(d.durationMs));
    r.updatedAt = at;
    return r;
}

// The temporary list's feed: the demo show's two episodes and three older ones.
class DemoFeeds : public PodcastFeedService {
public:
    // Answers with an empty read and calls none of the callbacks; the demo list comes from
    // loadEpisodes() alone.
    SwrFeedRead readEpisodes(
        const QString &, const QString &, EpisodesCallback, DescriptionCallback, ErrorCallback) override
    {
        return {};
    }
    // Ignores the feed URL and returns a finished future, so seedPlayer() can call result() on it
    // without blocking. The older episodes get guids ending in 0 to 2 and last 240, 270 and 300
    // seconds.
    QFuture<QList<RssEpisode>> loadEpisodes(const QString &) override
    {
        QList<RssEpisode> list;
        list << episodeOf(demo[1]) << episodeOf(demo[0]);
        const char *older[] = { "Waiting for the Bus", "A Walk in the Park", "Buying a Train Ticket" };
        for (int i = 0; i < 3; ++i) {
            RssEpisode e;
            e.guid = u"demo-ew-older-%1"_s.arg(i);
            e.title = QString::fromLatin1(older[i]);
            e.audioUrl = u"https://cdn.invalid/"_s + e.guid + u".mp3"_s;
            e.durationMs = 240'000 + i * 30'000;
            list << e;
        }
        return QtFuture::makeReadyFuture(list);
    }
};

// An audio server for the cache button's states: "/part" sends 42 % of its length and then
// stays silent; "/full" sends everything.
class AudioServer : public QTcpServer {
public:
    AudioServer()
    {
        // Without a port argument the system picks a free one, so parallel runs don't clash; url()
        // reads it back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray request = s->readAll();
                    const bool part = request.contains("GET /part");
                    const int total = 100'000;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: "
                        + QByteArray::number(total) + "\r\n\r\n");
                    // The header promises 100,000 bytes. For "/part" only 100,000 * 42 / 100 =
                    // 42,000 follow and the socket stays open, so the client keeps waiting at 42 %
                    // instead of seeing an end or an error.
                    s->write(QByteArray(part ? total * 42 / 100 : total, 'a'));
                    // disconnectFromHost() first sends what is still buffered, so the full body
                    // arrives before the connection closes.
                    if (!part)
                        s->disconnectFromHost();
                });
            }
        });
    }
    // The path comes without a leading slash, as the format already ends in one: "part.mp3" is
    // requested as "GET /part.mp3", which the handler above looks for.
    QString url(const char *path) const
    {
        return u"http://127.0.0.1:%1/"_s.arg(serverPort()) + QLatin1String(path);
    }
};

// Builds the services around the scripted player, swaps them in, fills the store and only then
// initialises them, so the rows are in place when they start. Returns false when there is no
// PlaybackStore or the episode had not started by the end of the wait; states that play nothing
// return true.
bool seedPlayer(const QString &what, const QString &apiBase)
{
    g_api = apiBase;
    auto &locator = ServiceLocator::instance();
    auto *owner = QCoreApplication::instance();
    PlaybackStore *store = locator.find<PlaybackStore>();
    if (!store)
        return false;
    // Shared by the temporary list, the queue and the history, so all three answer for the same
    // absent user.
    auto guest = [] { return std::optional<QString>(); };
    auto *player = makePlayer(store, 312'000, owner);
    auto *feeds = new DemoFeeds;
    auto *temp = new TempPlaylistService(player, guest, feeds, store, nullptr, owner);
    auto *sleep = new SleepTimerService([player] { player->requestPause(); }, Clock::system(), owner);
    auto *queue = new PlayQueueService(
        player, sleep, guest, [] { return false; }, store, temp, owner);
    auto *history = new ListeningHistoryController(guest, store, {}, owner);
    player->setObjectName(u"shot player"_s);
    Swap swap;
    swap.player = player;
    swap.tempPlaylist = temp;
    swap.queue = queue;
    swap.history = history;
    swapServices(swap);
    // The history is the context object, so the connection goes away with it.
    QObject::connect(queue, &PlayQueueService::versionChanged, history, [history] { history->reload(); });

    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (what != u"empty" && what != u"cache" && what != u"cellular") {
        // Played earlier: the history.
        for (int i : { 5, 3 }) {
            // The index also sets the age: row 5 was played 3600 * 6 seconds ago (six hours) and
            // row 3 four hours ago, which makes row 3 the more recent one.
            store->upsertProgress(QString(), recordOf(demo[i], 1.0, now.addSecs(-3600 * (i + 1))));
            store->markPlayed(QString(), QString::fromLatin1(demo[i].show), QString::fromLatin1(demo[i].guid),
                now.addSecs(-3600 * (i + 1)));
        }
        // The queue, head first.
        const int order[] = { 2, 4, 1 };
        // Runs parallel to order: row 2 is 35 % through, row 4 not begun, row 1 at 60 %.
        const double progress[] = { 0.35, 0.0, 0.6 };
        // Goes backwards because each call puts its record in front of the earlier ones: row 1,
        // then 4, then 2 leaves the queue as 2, 4, 1.
        for (int k = 2; k >= 0; --k)
            store->moveToHead(QString(), recordOf(demo[order[k]], progress[k], now));
    }
    temp->onInit();
    queue->onInit();
    history->reload();

    // Stays true for parked, empty and the cache states, where nothing has to start.
    bool started = true;
    if (what == u"playing" || what == u"shrunk" || what == u"queue" || what == u"temp"
        || what == u"history") {
        started = false;
        if (what == u"temp") {
            QList<RssEpisode> list = feeds->loadEpisodes({}).result();
            // The lambda captures nothing and takes all it needs as parameters: a coroutine copies
            // those into its frame, while captures would die with the temporary lambda at the
            // first suspension.
            [](TempPlaylistService *t, QList<RssEpisode> l, QString cover, bool *done) -> QCoro::Task<> {
                co_await t->enterAndPlay(l, u"https://feeds.invalid/everyday.xml"_s, true, cover,
                    u"demo-everyday-english"_s, u"Everyday English Walks"_s);
                *done = true;
            }(temp, list, coverOf(u"demo-everyday-english"_s), &started);
        } else {
            // Row 2 is also the head of the seeded queue, so the bar and the queue show the same
            // episode.
            const DemoEpisode &d = demo[2];
            play(player, episodeOf(d), coverOf(QString::fromLatin1(d.show)), QString::fromLatin1(d.show),
                QString::fromLatin1(d.showTitle), &started);
        }
        waitUntil([&] { return started; });
        // 125 of row 2's 356 seconds is about 35 %, in line with the progress seeded for it.
        reportPosition(player, what == u"temp" ? 40'000 : 125'000);
    }
    if (what == u"cache" || what == u"cellular") {
        auto *server = new AudioServer;
        // showScreens() finds the server among the application's children, so it needs this parent
        // as well as the object name set below.
        server->setParent(owner);
        // On the heap because QTemporaryDir deletes its directory when destroyed, and the
        // downloads go on after this function returns.
        auto *dir = new QTemporaryDir;
        EpisodeDownloadService::Dependencies d;
        d.store = new UnavailableEpisodeDownloadStore;
        d.supportDir = dir->path();
        // Captures a copy of the word, since the service keeps the callback beyond this call.
        d.isCellularOnly = [what] { return what == u"cellular"; };
        auto *downloads = new EpisodeDownloadService(std::move(d), owner);
        downloads->onInit();
        RssEpisode part = episodeOf(demo[0]);
        part.audioUrl = server->url("part.mp3");
        RssEpisode full = episodeOf(demo[1]);
        full.audioUrl = server->url("full.mp3");
        // In the cellular state nothing is queued here; showScreens() clicks a button instead.
        if (what == u"cache") {
            downloads->enqueue(part, std::nullopt, QString::fromLatin1(demo[0].show), QString());
            downloads->enqueue(full, std::nullopt, QString::fromLatin1(demo[1].show), QString());
        }
        Swap withDownloads;
        withDownloads.downloads = downloads;
        swapServices(withDownloads);
        // AudioServer has no Q_OBJECT macro, so showScreens() can look it up only as a QTcpServer;
        // the URLs travel as dynamic properties.
        server->setProperty("part", server->url("part.mp3"));
        server->setProperty("full", server->url("full.mp3"));
        server->setObjectName(u"shot audio server"_s);
    }
    return started;
}

bool showScreens(QQuickView &view, const QString &what)
{
    QQuickItem *content = view.contentItem();
    // Clicks the centre of an item in window coordinates. It takes null and returns false, so a
    // findShown() result can be passed straight in.
    auto click = [&](QQuickItem *item) {
        if (!item)
            return false;
        QTest::mouseClick(&view, Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        return true;
    };
    if (what == u"cache" || what == u"cellular") {
        auto *server = QCoreApplication::instance()->findChild<QTcpServer *>(u"shot audio server"_s);
        const QString part = server ? server->property("part").toString() : QString();
        const QString full = server ? server->property("full").toString() : QString();
        // The first two rows carry the guids queued in seedPlayer(), one stuck at 42 % and one
        // complete. The third has no download, which makes it the one to click in the cellular
        // state. Only the smaller button of each row has an object name, so the lookup finds a
        // single match.
        QQuickItem *root = overlay(view, R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Rectangle {
    property string part
    property string full
    color: Theme.tokens.pageBackground
    Column {
        anchors.centerIn: parent
        spacing: 28
        Repeater {
            model: [
                { guid: "demo-ew-001", show: "demo-everyday-english", title: "A Cup of Coffee in the Morning", url: part },
                { guid: "demo-ew-002", show: "demo-everyday-english", title: "What Is the Weather Like?", url: full },
                { guid: "demo-ck-001", show: "demo-city-kitchen", title: "A Simple Tomato Soup", url: part }
            ]
            Row {
                required property var modelData
                spacing: 24
                Label {
                    width: 300
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.title
                    color: Theme.tokens.textPrimary
                    font.pixelSize: 15
                    elide: Text.ElideRight
                }
                EpisodeCacheButton {
                    objectName: "shot-cache-" + parent.modelData.guid
                    anchors.verticalCenter: parent.verticalCenter
                    showId: parent.modelData.show
                    episode: ({ guid: parent.modelData.guid, title: parent.modelData.title, audioUrl: parent.modelData.url })
                }
                EpisodeCacheButton {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 56
                    iconSize: 22
                    showId: parent.modelData.show
                    episode: ({ guid: parent.modelData.guid, title: parent.modelData.title, audioUrl: parent.modelData.url })
                }
            }
        }
    }
}
)",
            QUrl(u"qrc:/tools/CacheButtonShot.qml"_s), { { u"part"_s, part }, { u"full"_s, full } });
        if (!root)
            return false;
        settle(900);
        // The comma expression settles only after a successful click and then yields true; a
        // missing button makes the whole result false.
        if (what == u"cellular")
            return click(findShown(content, u"shot-cache-demo-ck-001"_s)) && (settle(600), true);
        return true;
    }
    if (what == u"shrunk") {
        if (auto *shrink = ServiceLocator::instance().find<MiniPlayerShrink>())
            shrink->shrink();
        settle(500);
        return true;
    }
    if (what == u"queue" || what == u"temp" || what == u"history" || what == u"empty") {
        QQuickItem *button = findShown(content, u"mini-player-queue"_s);
        if (!button) {
            // Nothing parked or playing: open the sheet from a stand-in button.
            QQuickItem *root = overlay(view, R"(
import QtQuick
import Merlowave
Item {
    Component { id: sheet; PlayQueueSheet {} }
    Component.onCompleted: Dialogs.showAdaptivePopover(this, sheet, 420, { backgroundColor: Theme.tokens.surface })
}
)",
                QUrl(u"qrc:/tools/QueueSheetShot.qml"_s));
            if (!root)
                return false;
            // Near the lower right corner: in a 1200 x 800 view the item covers x 1000 to 1100 and
            // y 720 to 760.
            root->setPosition(QPointF(view.width() - 200, view.height() - 80));
            root->setSize(QSizeF(100, 40));
        } else {
            click(button);
        }
        // The tabs can be found only once the sheet is up, so this wait comes before the history
        // click.
        settle(600);
        if (what == u"history")
            click(findShown(content, u"queue-tab-2"_s));
        if (what == u"empty")
            return true;
        settle(600);
        return true;
    }
    // Parked and playing need no further step, as seedPlayer() did it all.
    return true;
}

class PlayerScreensScenario : public RouteShot::Scenario {
public:
    PlayerScreensScenario()
        : Scenario(u"player-screens"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"player-screens"_s,
            u"the demo shows in the queue, the history and a scripted player: parked, playing, shrunk, "
            u"queue, temp, history, empty (the mini player or the queue sheet), cache or cellular "
            u"(cache buttons)"_s,
            u"what"_s } };
    }

    // A failed start only warns; the run goes on and show() is still tried.
    void started(RouteShot::Run &run) override
    {
        if (!seedPlayer(run.value(u"player-screens"_s), qEnvironmentVariable("MERLOWAVE_API_URL")))
            qWarning("player screens: the scripted player did not start");
    }

    void show(RouteShot::Run &run) override
    {
        if (!showScreens(*run.view, run.value(u"player-screens"_s)))
            qWarning("player screens: nothing to show");
        RouteShot::settle(900);
    }
};

const RouteShot::Registrar<PlayerScreensScenario> registrar;

} // namespace
