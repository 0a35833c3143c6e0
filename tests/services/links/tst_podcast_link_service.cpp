/*
 * Checks the podcast link parser, the link builder and the service that turns incoming links into
 * screens, using a scripted link source and a recording screen. The two table tests need no event
 * loop, since they call the static link functions directly, and each link built is parsed again to
 * prove that writer and reader agree. The service tests push links through the fake source, let
 * timers run, then compare the ordered list of what was opened. Most waiting is done by polling,
 * while fixed waits are there to show that something has not happened.
 */
#include "services/catalog/takedown_service.h"
#include "services/links/app_link_source.h"
#include "services/links/podcast_link_service.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <optional>

using namespace Qt::StringLiterals;

// Lets the optional target travel as a test data column, which is stored in a QVariant. The macro
// specialises a Qt template, so it has to stay at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(std::optional<PodcastLinkTarget>)

namespace {

// Web links have to match both the host and the first path segment of this address, so the rows
// below vary each of them separately.
const QUrl base(u"https://links.merlowave.test/merlowave"_s);

// A launch link read after `delayMs`, and later links on demand.
class FakeSource : public AppLinkSource {
public:
    // The fields are read while initialLink() runs, so a test sets them before it calls init().
    std::optional<QUrl> launch;
    int delayMs = 0;
    bool fails = false;
    QCoro::Task<std::optional<QUrl>> initialLink() override
    {
        // With a delay of 0 nothing suspends, and the result is ready as soon as the call returns.
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        // Thrown inside a coroutine, so the caller meets the exception when it awaits the task,
        // not at the call itself.
        if (fails)
            throw std::runtime_error("no launch link");
        std::optional<QUrl> copy = launch;
        co_return copy;
    }
    // Emits on the calling thread. The tests rely on the service having taken the link by the time
    // this returns, as they check pendingTarget() straight afterwards.
    void send(const QString &link) { Q_EMIT linkReceived(QUrl(link)); }
};

// Derives the other fields from the guid, so "abc" gives the title "Title abc" and an audio file
// named abc.mp3.
RssEpisode episode(const QString &guid)
{
    RssEpisode e;
    e.guid = guid;
    e.title = u"Title "_s + guid;
    e.audioUrl = u"https://a.example/"_s + guid + u".mp3"_s;
    return e;
}

// What the service did on screen, in order.
struct Screen {
    QString route = u"/home"_s;
    QStringList opened; // "show:<id>", "episode:<show>/<guid>", "notice:<key>"
    // Read on each getShow call, so a test can switch it on halfway through.
    bool showFails = false;
    // "abc" is the guid that tests expect to find. Lookups for another spelling, such as "ABC",
    // must miss.
    QList<RssEpisode> feed { episode(u"g1"_s), episode(u"abc"_s) };
};

// The callbacks keep the bare Screen pointer, so the Screen has to outlive the service. Tests get
// this by declaring it first, as locals are destroyed in reverse order.
PodcastLinkService::Dependencies depsFor(Screen *screen, TakedownService *takedowns = nullptr)
{
    PodcastLinkService::Dependencies d;
    // This coroutine and the next contain no co_await, so they read the captured pointer before
    // the call returns. Adding a suspension would make them depend on the stored lambda still
    // being alive on resumption, because captures live in the lambda and not in the coroutine
    // frame.
    d.getShow = [screen](QString showId) -> QCoro::Task<Show> {
        if (screen->showFails)
            throw std::runtime_error("offline");
        Show s;
        s.id = showId;
        s.title = u"Show "_s + showId;
        s.feedUrl = u"https://feeds.example/"_s + showId;
        co_return s;
    };
    // Ignores the show id: every show has the same feed.
    d.loadEpisodes = [screen](QString) -> QCoro::Task<QList<RssEpisode>> {
        QList<RssEpisode> feed = screen->feed;
        co_return feed;
    };
    d.currentRoute = [screen] { return screen->route; };
    d.openShow = [screen](QString id) { screen->opened.append(u"show:"_s + id); };
    // Records the show id and the guid together, so a test notices an episode opened under the
    // wrong show.
    d.openEpisodePlayer = [screen](const PodcastLinkService::Dependencies::Player &p) {
        screen->opened.append(u"episode:"_s + p.showId + u'/' + p.episode.guid);
    };
    d.notice = [screen](QString key) { screen->opened.append(u"notice:"_s + key); };
    d.takedowns = takedowns;
    return d;
}

} // namespace

class TestPodcastLinkService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grammar_data();
    void grammar();
    void shareLinks_data();
    void shareLinks();
    void shareLinksComeBack();
    void warmLinkOpensAfterTheDelay();
    void bootstrapAndGatedRoutes();
    void launchLinkWaitsForIntake();
    void laterLinkWins();
    void episodeFallsBackToTheShow();
    void takenDownTargetsOpenNothing();
};

// An empty target means that the link must be refused. An episode link without a usable guid is
// not refused but becomes a link to its show.
void TestPodcastLinkService::grammar_data()
{
    using T = std::optional<PodcastLinkTarget>;
    QTest::addColumn<QString>("link");
    QTest::addColumn<T>("target");
    const T none;
    const auto show = [](const QString &id) { return T(PodcastLinkTarget::show(id)); };
    const auto ep = [](const QString &id, const QString &g) { return T(PodcastLinkTarget::episode(id, g)); };
    QTest::newRow("scheme s") << u"merlowave://s/42"_s << show(u"42"_s);
    // The kind sits in the host position of the custom scheme, and QUrl lower-cases hosts.
    QTest::newRow("scheme SHOW") << u"merlowave://SHOW/42"_s << show(u"42"_s);
    QTest::newRow("scheme episode") << u"merlowave://e/42?g=abc"_s << ep(u"42"_s, u"abc"_s);
    QTest::newRow("scheme episode long kind") << u"merlowave://episode/42?g=abc"_s << ep(u"42"_s, u"abc"_s);
    QTest::newRow("scheme episode without g") << u"merlowave://e/42"_s << show(u"42"_s);
    // The third slash leaves the host empty, so "show" is only a path segment and names no kind.
    QTest::newRow("scheme empty host") << u"merlowave:///show/42"_s << none;
    QTest::newRow("scheme no id") << u"merlowave://s/"_s << none;
    QTest::newRow("scheme unknown kind") << u"merlowave://author/42"_s << none;
    QTest::newRow("web show") << u"https://links.merlowave.test/merlowave/s/42"_s << show(u"42"_s);
    // QUrl lower-cases the host but not the path, so the base segment needs its own
    // case-insensitive comparison. The pluses in the query stand for spaces and are trimmed away,
    // which leaves "abc".
    QTest::newRow("web host and base in any case")
        << u"https://LINKS.merlowave.test/MERLOWAVE/e/42?g=+abc+"_s << ep(u"42"_s, u"abc"_s);
    // The plus becomes a space, and a guid that is blank after trimming counts as missing.
    QTest::newRow("web blank g") << u"https://links.merlowave.test/merlowave/e/42?g=+"_s << show(u"42"_s);
    QTest::newRow("web extra segment ignored")
        << u"http://links.merlowave.test/merlowave/s/42/more"_s << show(u"42"_s);
    QTest::newRow("web share keys ignored")
        << u"https://links.merlowave.test/merlowave/e/42?t=T&g=abc&d=3&p=2024-01-01"_s
        << ep(u"42"_s, u"abc"_s);
    // Order matters when decoding: pluses turn into spaces before percent escapes are resolved, or
    // the plus from %2B would be lost. Likewise %26 must not split the query, so the guid comes
    // out as "a b+c&d".
    QTest::newRow("web percent-encoded guid")
        << u"https://links.merlowave.test/merlowave/e/42?g=a%20b%2Bc%26d"_s << ep(u"42"_s, u"a b+c&d"_s);
    QTest::newRow("web guid with unicode")
        << u"merlowave://e/42?g=%E6%97%A5%E6%9C%AC"_s << ep(u"42"_s, u"日本"_s);
    QTest::newRow("web space in id") << u"https://links.merlowave.test/merlowave/s/a%20b"_s << show(u"a b"_s);
    QTest::newRow("web foreign host") << u"https://evil.example/merlowave/s/42"_s << none;
    // This host begins with the right name, so only a comparison of the whole host refuses it.
    QTest::newRow("web look-alike host")
        << u"https://links.merlowave.test.evil.example/merlowave/s/42"_s << none;
    QTest::newRow("web no base segment") << u"https://links.merlowave.test/s/42"_s << none;
    QTest::newRow("web base segment only") << u"https://links.merlowave.test/merlowave"_s << none;
    QTest::newRow("other scheme") << u"ftp://links.merlowave.test/merlowave/s/42"_s << none;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << none;
    // Ids that would steer the show request to another path are refused.
    QTest::newRow("encoded slash in id") << u"merlowave://s/..%2F..%2Fusers"_s << none;
    QTest::newRow("dot-dot id") << u"merlowave://s/.."_s << none;
    // Decoded, the id is "42?x=1", which would start a query if it were placed in a request path.
    QTest::newRow("encoded question mark") << u"merlowave://s/42%3Fx=1"_s << none;
    QTest::newRow("control character in id") << u"merlowave://s/4%0A2"_s << none;
    // Here 129 characters are too many for an id, and further down 1025 are too many for a guid,
    // so the limits are at most 128 and 1024.
    QTest::newRow("id too long") << u"merlowave://s/"_s + QString(129, u'7') << none;
    QTest::newRow("guid with a control character") << u"merlowave://e/42?g=a%00b"_s << none;
    QTest::newRow("guid too long") << u"merlowave://e/42?g="_s + QString(1025, u'g') << none;
}

void TestPodcastLinkService::grammar()
{
    QFETCH(QString, link);
    QFETCH(std::optional<PodcastLinkTarget>, target);
    const std::optional<PodcastLinkTarget> got = PodcastLinks::tryParse(QUrl(link), base);
    // Comes first because a failed QCOMPARE leaves the function, so the dereference below is
    // reached only when both sides hold a value.
    QCOMPARE(got.has_value(), target.has_value());
    if (target)
        QCOMPARE(got->toString(), target->toString());
}

// An empty expected link means that the builder must refuse the input. Missing durations and dates
// are written as -1 and an invalid QDateTime, which shareLinks() turns into empty optionals.
void TestPodcastLinkService::shareLinks_data()
{
    QTest::addColumn<QString>("showId");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("durationMs"); // -1: none
    QTest::addColumn<QDateTime>("published");
    QTest::addColumn<QString>("link");
    const QString e = u"https://links.merlowave.test/merlowave/e/"_s;
    QTest::newRow("plain") << u"42"_s << u"abc"_s << u"Hello"_s << qint64(-1) << QDateTime()
                           << e + u"42?g=abc&t=Hello"_s;
    // Spaces inside a query value become pluses, and the title is trimmed first.
    QTest::newRow("spaces as plus") << u"42"_s << u"a b"_s << u"  Two words "_s << qint64(-1) << QDateTime()
                                    << e + u"42?g=a+b&t=Two+words"_s;
    QTest::newRow("blank title left out")
        << u"42"_s << u"g"_s << u"   "_s << qint64(-1) << QDateTime() << e + u"42?g=g"_s;
    // 1999 ms is written as 1 second, where rounding would give 2.
    QTest::newRow("duration truncated")
        << u"42"_s << u"g"_s << u""_s << qint64(1999) << QDateTime() << e + u"42?g=g&d=1"_s;
    // Zero is a real value and keeps its key; only an absent duration leaves out "d".
    QTest::newRow("zero duration kept")
        << u"42"_s << u"g"_s << u""_s << qint64(0) << QDateTime() << e + u"42?g=g&d=0"_s;
    // The date is written in UTC: 23:30 at two hours east is 21:30 UTC, still the same day.
    QTest::newRow("date east of UTC")
        << u"42"_s << u"g"_s << u""_s << qint64(-1)
        << QDateTime(QDate(2024, 5, 1), QTime(23, 30), Qt::OffsetFromUTC, 2 * 3600)
        << e + u"42?g=g&p=2024-05-01"_s;
    // 23:30 at two hours west is 01:30 UTC, so the link carries the next day.
    QTest::newRow("date west of UTC")
        << u"42"_s << u"g"_s << u""_s << qint64(-1)
        << QDateTime(QDate(2024, 5, 1), QTime(23, 30), Qt::OffsetFromUTC, -2 * 3600)
        << e + u"42?g=g&p=2024-05-02"_s;
    // The id is in the path, where a plus would be a literal plus, so its space must be %20,
    // unlike spaces in the query.
    QTest::newRow("space in show id")
        << u"a b"_s << u"g"_s << u""_s << qint64(-1) << QDateTime() << e + u"a%20b?g=g"_s;
    // No link the reader would refuse.
    QTest::newRow("slash in show id: none")
        << u"a/b"_s << u"g"_s << u""_s << qint64(-1) << QDateTime() << QString();
    // The percent sign is literal text in this id. It is not escaped once more to %25; the id is
    // refused.
    QTest::newRow("percent in show id: none")
        << u"a%2Fb"_s << u"g"_s << u""_s << qint64(-1) << QDateTime() << QString();
    QTest::newRow("dot segment show id: none")
        << u".."_s << u"g"_s << u""_s << qint64(-1) << QDateTime() << QString();
    QTest::newRow("control character in guid: none")
        << u"42"_s << u"a\u0001b"_s << u""_s << qint64(-1) << QDateTime() << QString();
    // Each of these characters has a meaning in a query. A bare plus, for example, would read back
    // as a space.
    QTest::newRow("reserved characters in guid")
        << u"42"_s << u"a&b=c+d"_s << u""_s << qint64(-1) << QDateTime() << e + u"42?g=a%26b%3Dc%2Bd"_s;
    // 99 units, then a surrogate pair whose high half is the 100th: cut before it.
    const QString pairAt100 = QString(99, u'x') + u"\U0001F600"_s;
    // The title is 101 UTF-16 units long. Cutting at 100 would leave half a surrogate pair, so 99
    // units remain.
    QTest::newRow("title clip keeps pairs whole") << u"42"_s << u"g"_s << pairAt100 << qint64(-1)
                                                  << QDateTime() << e + u"42?g=g&t="_s + QString(99, u'x');
    QTest::newRow("title clip at 100") << u"42"_s << u"g"_s << QString(101, u'y') << qint64(-1) << QDateTime()
                                       << e + u"42?g=g&t="_s + QString(100, u'y');
}

void TestPodcastLinkService::shareLinks()
{
    QFETCH(QString, showId);
    QFETCH(QString, guid);
    QFETCH(QString, title);
    QFETCH(qint64, durationMs);
    QFETCH(QDateTime, published);
    QFETCH(QString, link);
    // Only negative values count as missing, so the row with 0 still passes a duration.
    const auto duration = durationMs < 0 ? std::nullopt : std::optional<qint64>(durationMs);
    const auto when = published.isValid() ? std::optional<QDateTime>(published) : std::nullopt;
    QCOMPARE(PodcastLinks::buildEpisodeLink(base, showId, guid, title, duration, when), link);
    // Every link made reads back to its episode.
    if (!link.isEmpty())
        QCOMPARE(PodcastLinks::tryParse(QUrl(link), base),
            std::optional(PodcastLinkTarget::episode(showId, guid)));
}

void TestPodcastLinkService::shareLinksComeBack()
{
    QCOMPARE(PodcastLinks::buildShowLink(base, u"42"_s), u"https://links.merlowave.test/merlowave/s/42"_s);
    QCOMPARE(PodcastLinks::universalLink(base), u"https://links.merlowave.test/merlowave/links/"_s);
    const auto show = PodcastLinks::tryParse(QUrl(PodcastLinks::buildShowLink(base, u"a b"_s)), base);
    QVERIFY(show);
    QCOMPARE(*show, PodcastLinkTarget::show(u"a b"_s));
    const QString link
        = PodcastLinks::buildEpisodeLink(base, u"42"_s, u"guid with space+plus"_s, u"T"_s, 5000, {});
    // The link also carries a title and a duration of 5 seconds, and neither may disturb the
    // target read back.
    const auto ep = PodcastLinks::tryParse(QUrl(link), base);
    QVERIFY(ep);
    QCOMPARE(*ep, PodcastLinkTarget::episode(u"42"_s, u"guid with space+plus"_s));
    // An id the reader refuses gets no link at all.
    QVERIFY(PodcastLinks::buildShowLink(base, u"a/b"_s).isEmpty());
    QVERIFY(PodcastLinks::buildShowLink(base, u"a?b"_s).isEmpty());
}

// A link that arrives while the app is running becomes the pending target at once but is opened
// only after a short delay.
void TestPodcastLinkService::warmLinkOpensAfterTheDelay()
{
    Screen screen;
    FakeSource source;
    PodcastLinkService links(base, &source, depsFor(&screen));
    TestSupport::waitTask(links.init());
    QSignalSpy consumed(&links, &PodcastLinkService::consumed);
    source.send(u"merlowave://e/42?g=abc"_s);
    QVERIFY(links.pendingTarget());
    // The delay has to be longer than this wait, or the check that nothing has opened yet fails.
    QTest::qWait(150);
    QVERIFY(screen.opened.isEmpty());
    QTRY_COMPARE(screen.opened, QStringList { u"episode:42/abc"_s });
    QVERIFY(!links.pendingTarget());
    // Not a catalog link: nothing changes.
    source.send(u"https://evil.example/merlowave/s/1"_s);
    // A refused link neither sets a target nor starts a timer.
    QVERIFY(!links.pendingTarget());
    QVERIFY(!links.consumeScheduled());
}

// Walks one service through routes on which links may not open yet. The signal "consumed" counts
// attempts, including those that open nothing, which makes the retries visible.
void TestPodcastLinkService::bootstrapAndGatedRoutes()
{
    Screen screen;
    FakeSource source;
    PodcastLinkService links(base, &source, depsFor(&screen));
    TestSupport::waitTask(links.init());
    links.markBootstrapStarted();
    screen.route = u"/"_s;
    QSignalSpy consumed(&links, &PodcastLinkService::consumed);
    source.send(u"merlowave://s/7"_s);
    // While bootstrapping it retries every 500 ms and opens nothing.
    QTRY_VERIFY(consumed.size() >= 2);
    QVERIFY(screen.opened.isEmpty());
    QVERIFY(links.consumeScheduled());
    // Onboarding: the target stays and nothing retries.
    screen.route = u"/onboarding"_s;
    links.scheduleConsumeAfterBootstrap();
    // Taken before the event loop runs again, so the attempt just scheduled cannot have fired yet
    // and must add exactly one.
    const int before = consumed.size();
    QTRY_COMPARE(consumed.size(), before + 1);
    QVERIFY(!links.consumeScheduled());
    QCOMPARE(links.pendingTarget(), PodcastLinkTarget::show(u"7"_s));
    // A later link after onboarding replaces it and opens.
    screen.route = u"/home"_s;
    source.send(u"merlowave://s/8"_s);
    // The list holds only show 8: the target 7 kept during onboarding was replaced, not queued.
    QTRY_COMPARE(screen.opened, QStringList { u"show:8"_s });
    // Forced upgrade keeps it too.
    screen.route = u"/force-upgrade"_s;
    source.send(u"merlowave://s/9"_s);
    QTRY_VERIFY(!links.consumeScheduled());
    // Leaves time for a stray retry, which would show if the target were dropped.
    QTest::qWait(350);
    QCOMPARE(links.pendingTarget(), PodcastLinkTarget::show(u"9"_s));
}

// Covers the launch link in three cases: read late, read without a bootstrap, and failing to be
// read.
void TestPodcastLinkService::launchLinkWaitsForIntake()
{
    Screen screen;
    FakeSource source;
    source.launch = QUrl(u"merlowave://s/cold"_s);
    source.delayMs = 600;
    PodcastLinkService links(base, &source, depsFor(&screen));
    // Not waited for, so the bootstrap calls below happen while the launch link is still being
    // read. The task is kept in a local for the rest of the test.
    auto init = links.init();
    // The bootstrap page ends before the launch link was read: consumption waits for intake.
    links.markBootstrapStarted();
    links.scheduleConsumeAfterBootstrap();
    QTRY_COMPARE_WITH_TIMEOUT(screen.opened, QStringList { u"show:cold"_s }, 3000);
    // A launch link is never scheduled by intake itself.
    FakeSource second;
    second.launch = QUrl(u"merlowave://s/other"_s);
    Screen other;
    PodcastLinkService idle(base, &second, depsFor(&other));
    TestSupport::waitTask(idle.init());
    QVERIFY(idle.pendingTarget());
    // The launch target stays pending until scheduleConsumeAfterBootstrap() is called, which this
    // service never sees.
    QVERIFY(!idle.consumeScheduled());
    // A launch link that cannot be read is logged; intake still listens.
    QStringList logs;
    Log::setSink([&logs](Log::Level, const QString &m) { logs.append(m); });
    FakeSource broken;
    broken.fails = true;
    Screen third;
    PodcastLinkService failing(base, &broken, depsFor(&third));
    TestSupport::waitTask(failing.init());
    // The sink holds a reference to the local list, so it is removed before that list goes out of
    // scope.
    Log::setSink({});
    QVERIFY(logs.join(u'\n').contains(u"Read initial app link failed"_s));
    broken.send(u"merlowave://s/after"_s);
    QTRY_COMPARE(third.opened, QStringList { u"show:after"_s });
}

// A link sent after the launch link was read replaces it before anything is opened.
void TestPodcastLinkService::laterLinkWins()
{
    Screen screen;
    FakeSource source;
    source.launch = QUrl(u"merlowave://s/launch"_s);
    PodcastLinkService links(base, &source, depsFor(&screen));
    TestSupport::waitTask(links.init());
    links.markBootstrapStarted();
    source.send(u"merlowave://s/stream"_s);
    links.scheduleConsumeAfterBootstrap();
    QTRY_COMPARE(screen.opened, QStringList { u"show:stream"_s });
    // Both the sent link and the explicit call may schedule an attempt; this wait shows that the
    // target is still opened only once.
    QTest::qWait(400);
    QCOMPARE(screen.opened.size(), 1);
}

// Without a source, episodes are opened by direct calls. Note the argument order: openEpisode
// takes the guid first and the show id second, the reverse of PodcastLinkTarget::episode.
void TestPodcastLinkService::episodeFallsBackToTheShow()
{
    Screen screen;
    PodcastLinkService links(base, nullptr, depsFor(&screen));
    TestSupport::waitTask(links.openEpisode(u"ABC"_s, u"42"_s)); // guids compare exactly
    TestSupport::waitTask(links.openEpisode(u"abc"_s, u"42"_s));
    // From here the show cannot be fetched, yet its page is still opened by id.
    screen.showFails = true;
    TestSupport::waitTask(links.openEpisode(u"abc"_s, u"43"_s));
    // The extra parentheses keep the commas in the braces from being read as macro arguments.
    QCOMPARE(screen.opened, (QStringList { u"show:42"_s, u"episode:42/abc"_s, u"show:43"_s }));
}

void TestPodcastLinkService::takenDownTargetsOpenNothing()
{
    // Declared before the store, so the directory is removed only after the store is destroyed.
    QTemporaryDir dir;
    KeyValueStore store;
    QVERIFY(store.open(dir.path()));
    TakedownList list;
    list.version = u"v1"_s;
    list.showIds.insert(u"gone"_s);
    // Episodes are keyed by show and guid together, so the rest of show 42 stays available.
    list.episodeKeys.insert(TakedownList::episodeKey(u"42"_s, u"bad"_s));
    auto fetch = [list](QString) -> QCoro::Task<std::optional<TakedownList>> {
        std::optional<TakedownList> copy = list;
        co_return copy;
    };
    // A manager is told too: links do not look at who manages.
    TakedownService takedowns(fetch, &store, [] { return true; });
    // The list must be loaded before the first link arrives, or nothing would be known as taken
    // down.
    TestSupport::waitTask(takedowns.refresh());
    Screen screen;
    FakeSource source;
    PodcastLinkService links(base, &source, depsFor(&screen, &takedowns));
    TestSupport::waitTask(links.init());
    source.send(u"merlowave://e/gone?g=abc"_s);
    QTRY_COMPARE(screen.opened, QStringList { u"notice:takedown.unavailable"_s });
    source.send(u"merlowave://e/42?g=bad"_s);
    // The second notice equals the first, so the count is awaited; polling last() would pass at
    // once on the old entry.
    QTRY_COMPARE(screen.opened.size(), 2);
    QCOMPARE(screen.opened.last(), u"notice:takedown.unavailable"_s);
    QVERIFY(!links.pendingTarget());
    // Same show as the blocked episode but another guid, so it opens normally.
    source.send(u"merlowave://e/42?g=abc"_s);
    QTRY_COMPARE(screen.opened.last(), u"episode:42/abc"_s);
}

// Creates a QCoreApplication, which supplies the event loop for the timers without needing a
// display.
QTEST_GUILESS_MAIN(TestPodcastLinkService)
#include "tst_podcast_link_service.moc"
