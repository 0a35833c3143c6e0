/*
 * Drives the episode page's controller without any QML, against a fake backend and a real player
 * and subtitle controller held by a rig. `init()` builds the rig, the favourites API and the pane
 * state; each test that needs a controller gets it from `make()`, which passes these on as plain
 * pointers and adds callbacks that read the test's flags or note what was asked for. Tests then
 * act as the page would, with `start()`, `firstFrameDrawn()`, swipes and taps, and look at the
 * state, the signals and the notes. Takedowns and feeds have to be set up before `make()`, because
 * it passes on whatever exists at that moment. The controllers are locals of each test, so they
 * are gone before `cleanup()` takes the rig apart.
 */
#include "../../services/subtitle/subtitle_rig.h"
#include "features/episode_detail/episode_detail_controller.h"
#include "features/player/player_expansion.h"
#include "services/api/podcast_fave_api.h"
#include "services/catalog/takedown_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using TestSupport::awaitTask;
using Reply = FakeBackend::Reply;
using namespace Qt::StringLiterals;
using Layout = EpisodeDetailController::Layout;
using Posture = EpisodeDetailController::Posture;

// Both enums are used as test data columns, which are stored as variants.
Q_DECLARE_METATYPE(EpisodeDetailController::Layout)
Q_DECLARE_METATYPE(EpisodeDetailController::Posture)

namespace {

const std::string favesPath = "/api/v1/podcast/faves";

// Has a description unless the test passes an empty one. That matters because a page with an empty
// shownote goes to the show's feed for it; `backfill()` asks for this on purpose.
RssEpisode episode(const QString &guid, const QString &description = u"<p>Notes of the day</p>"_s)
{
    RssEpisode e;
    e.guid = guid;
    e.title = u"Episode "_s + guid;
    e.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    e.description = description;
    return e;
}

// The default page is show1 / g1. The show id is a parameter of its own because the same guid may
// occur in two shows.
EpisodeDetailArguments args(const QString &guid = u"g1"_s, const QString &showId = u"show1"_s)
{
    return EpisodeDetailArguments::forCatalogRow(episode(guid), showId, u"Show"_s, u"Ann"_s);
}

// One entry of the saved list. The page is matched by show id and guid; the title is filler.
QJsonObject fave(const QString &showId, const QString &guid)
{
    return QJsonObject { { u"show_id"_s, showId }, { u"rss_guid"_s, guid }, { u"title"_s, u"t"_s } };
}

} // namespace

class TestEpisodeDetailController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_rig = std::make_unique<SubtitleRig::Rig>();
        // A failed check in `init()` makes Qt Test skip the test function, so no test runs on a
        // rig that did not start.
        QVERIFY(m_rig->start());
        m_rig->create();
        m_faveApi = std::make_unique<PodcastFaveApi>(m_rig->api.client.get());
        m_expansion = std::make_unique<PlayerExpansion>(&m_rig->kv);
        // The default saved list is empty. Tests register their own answer for the same path when
        // they need another.
        m_rig->api.backend->on(
            "GET", favesPath, Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
        // One test object serves all tests and data rows, so what an earlier one left behind is
        // wiped here.
        m_current = true;
        m_replaced.clear();
        m_opened.clear();
        m_notices.clear();
        m_signedIn = false; // the fave tests sign in and wait for their requests
    }
    void cleanup()
    {
        // Everything that was built on the rig goes before the rig: the favourites API uses its
        // client and the pane state its key-value store. The feed service also goes before its
        // cache, which stays until `backfill()` replaces it.
        m_takedowns.reset();
        m_feeds.reset();
        m_expansion.reset();
        m_faveApi.reset();
        m_rig.reset();
    }

    void layoutChoice_data()
    {
        QTest::addColumn<bool>("expansion");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<Posture>("posture");
        QTest::addColumn<bool>("playingThis");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<bool>("toggle");
        QTest::newRow("narrow") << true << false << false << Posture::NoPosture << false << Layout::Docked
                                << false;
        // The toggle depends on the width, not on the state: a wide page has it both collapsed and
        // expanded, so that the user can get back.
        QTest::newRow("wide collapsed")
            << true << true << false << Posture::NoPosture << false << Layout::Docked << true;
        QTest::newRow("wide expanded")
            << true << true << true << Posture::NoPosture << false << Layout::FullScreen << true;
        QTest::newRow("wide expanded, book")
            << true << true << true << Posture::BookPosture << true << Layout::Book << true;
        // Without a pane state there is nothing to expand, so even "wide" and "expanded" give the
        // docked layout without a toggle.
        QTest::newRow("no expansion state")
            << false << true << true << Posture::NoPosture << true << Layout::Docked << false;
        // Tabletop applies on a narrow page too, but just for the episode that plays; the next row
        // differs in that one column and falls back to docked.
        QTest::newRow("tabletop, this playing")
            << true << false << false << Posture::TabletopPosture << true << Layout::Tabletop << false;
        QTest::newRow("tabletop, another playing")
            << true << false << false << Posture::TabletopPosture << false << Layout::Docked << false;
    }
    void layoutChoice()
    {
        QFETCH(bool, expansion);
        QFETCH(bool, wide);
        QFETCH(bool, expanded);
        QFETCH(Posture, posture);
        QFETCH(bool, playingThis);
        QFETCH(Layout, layout);
        QFETCH(bool, toggle);
        const auto choice = EpisodeDetailController::chooseLayout(
            true, expansion, wide, expanded, posture, true, playingThis);
        QCOMPARE(choice.layout, layout);
        QCOMPARE(choice.toggle, toggle);
        // With the first argument false the result is Empty, although every other flag is set and
        // would lead to a full page.
        QCOMPARE(EpisodeDetailController::chooseLayout(false, true, true, true, posture, true, true).layout,
            Layout::Empty);
    }

    // The opening section from the arguments while nothing plays.
    void openingSection_data()
    {
        QTest::addColumn<bool>("openSubtitles");
        QTest::addColumn<bool>("autoplay");
        QTest::addColumn<int>("initialSection");
        QTest::addColumn<int>("section");
        // True while the page stays on the shownote and intends to move to the subtitles by
        // itself.
        QTest::addColumn<bool>("waiting");
        // -1 stands for "no section given" and leaves the optional argument empty.
        QTest::newRow("plain row") << false << false << -1 << 0 << false;
        QTest::newRow("subtitles, no autoplay") << true << false << -1 << 1 << false;
        // The transcript belongs to playback that has not begun, so the page opens on the shownote
        // and waits. Without autoplay, one row up, it goes straight to section 1.
        QTest::newRow("subtitles with autoplay waits") << true << true << -1 << 0 << true;
        QTest::newRow("section wins over subtitles") << true << true << 2 << 2 << false;
        // Section 0 is a real choice and not the same as none, which is why the argument is an
        // optional and not a plain number.
        QTest::newRow("section 0 given") << true << false << 0 << 0 << false;
    }
    void openingSection()
    {
        QFETCH(bool, openSubtitles);
        QFETCH(bool, autoplay);
        QFETCH(int, initialSection);
        QFETCH(int, section);
        QFETCH(bool, waiting);
        auto a = args();
        a.openSubtitles = openSubtitles;
        a.autoplay = autoplay;
        if (initialSection >= 0)
            a.initialSection = initialSection;
        auto c = make(a);
        c->start();
        QCOMPARE(c->section(), section);
        QCOMPARE(c->waitingForSubtitles(), waiting);
        QVERIFY(!m_rig->player->nowPlaying()); // nothing plays before the first frame
    }

    // A play entry point: the shownote shows, playback starts after the first frame, and the page
    // slides slowly to the subtitles once the transcript has loaded.
    void autoplayWaitsForTranscript()
    {
        // Must be set before playback begins, because it holds back the next status answer; set
        // later, the transcript could already be there.
        m_rig->holdNextStatus = true;
        auto c
            = make(EpisodeDetailArguments::forPlayer(episode(u"g1"_s), u"show1"_s, u"Show"_s, std::nullopt));
        // Connected before `start()`, so that a move made too early would be counted in the total
        // below.
        QSignalSpy moves(c.get(), &EpisodeDetailController::pagerMoveRequested);
        c->start();
        QVERIFY(c->waitingForSubtitles());
        c->firstFrameDrawn();
        QTRY_VERIFY(c->isPlayingThisEpisode());
        // Waits until the load is really under way; the checks that follow would prove little
        // before that.
        QTRY_VERIFY(m_rig->controller->loading());
        // One turn of the event loop gives a premature move the chance to happen before the
        // section is compared.
        QTest::qWait(0);
        QCOMPARE(c->section(), 0); // transcript held back
        QVERIFY(c->waitingForSubtitles());
        m_rig->releaseStatus();
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->controller->loading(), 10'000);
        QVERIFY(m_rig->controller->sentenceCount() > 0);
        // Loaded, still aligning at the head: the shownote stays and shows the chip.
        QVERIFY(m_rig->controller->aligning());
        // Sentences alone are not enough to move: while the transcript is still being aligned at
        // the current position the page stays where it is.
        QTest::qWait(0);
        QCOMPARE(c->section(), 0);
        QVERIFY(c->showAligningChip());
        m_rig->at(190'000); // past the head: nothing left to align
        QTRY_COMPARE(c->section(), 1);
        QVERIFY(!c->waitingForSubtitles());
        QVERIFY(!c->showAligningChip());
        // One move for the whole run. The first value is the target section, the second the length
        // of the slide.
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.first().at(0).toInt(), 1);
        QCOMPARE(moves.first().at(1).toInt(), EpisodeDetailController::slowSlideMs);
        // The autoplay ran once.
        c->firstFrameDrawn();
        // A second start of playback would have added another engine to the rig's list.
        QCOMPARE(m_rig->engines.size(), 1);
    }

    // Subtitles that never load (no transcript): once loading stops, the page still moves.
    void noTranscriptStillSettles()
    {
        // The server knows no transcript: the request succeeds with an empty list, so loading ends
        // without any sentences.
        m_rig->api.backend->on("POST", "/api/v1/podcast/transcripts/batch",
            Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
        auto a = args();
        a.openSubtitles = true;
        a.autoplay = true;
        auto c = make(a);
        c->start();
        c->firstFrameDrawn();
        // The move depends on loading having come to an end, not on sentences; otherwise the page
        // would wait for good here.
        QTRY_COMPARE_WITH_TIMEOUT(c->section(), 1, 10'000);
    }

    // A swipe during the wait ends it: the page never moves by itself afterwards.
    void swipeEndsWait()
    {
        m_rig->holdNextStatus = true;
        auto a = args();
        a.openSubtitles = true;
        a.autoplay = true;
        auto c = make(a);
        QSignalSpy moves(c.get(), &EpisodeDetailController::pagerMoveRequested);
        c->start();
        c->firstFrameDrawn();
        // The swipe has to fall into the wait, so the test first makes sure that the load has
        // begun and is held.
        QTRY_VERIFY(m_rig->controller->loading());
        c->swipedToSection(2);
        QVERIFY(!c->waitingForSubtitles());
        // Now the very event arrives that would have moved the page to section 1; it must stay on
        // 2.
        m_rig->releaseStatus();
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->controller->loading(), 10'000);
        QTest::qWait(0);
        QCOMPARE(c->section(), 2);
        QVERIFY(moves.isEmpty());
    }

    // The play button while another episode plays: this one plays, the wait starts, and the
    // now-playing guid alone (another show's episode with the same guid) does not count.
    void identityIsShowAndGuid()
    {
        // Both pages share one player and one subtitle controller. The page for show2 has the
        // playing guid but the wrong show, so it must not take the other episode's playback or
        // transcript for its own.
        QVERIFY(m_rig->play(u"g1"_s)); // show1 / g1
        auto same = make(args(u"g1"_s, u"show1"_s));
        auto other = make(args(u"g1"_s, u"show2"_s));
        same->start();
        other->start();
        QVERIFY(same->isPlayingThisEpisode());
        QVERIFY(same->showSubtitleStage());
        QVERIFY(!other->isPlayingThisEpisode());
        QVERIFY(!other->showSubtitleStage());
        // The transcript on hand belongs to show1, so it must not count as settled for this page
        // and end a wait there.
        QVERIFY(!other->subtitlesSettled());
    }

    // The queue moves on while the page is on top: the page is replaced by the next episode's
    // on the same section; under another page nothing is replaced and the pane collapses.
    void followsNowPlaying_data()
    {
        QTest::addColumn<bool>("current");
        QTest::newRow("page on top") << true;
        QTest::newRow("page covered") << false;
    }
    void followsNowPlaying()
    {
        QFETCH(bool, current);
        m_current = current;
        QVERIFY(m_rig->play(u"g1"_s));
        auto c = make(args(u"g1"_s, u"show1"_s));
        c->start();
        // Any section other than the opening one would do; it shows that the next page gets the
        // current section and not a default.
        c->swipedToSection(2);
        // Expanded first, so that the collapse expected for a covered page is a visible change.
        m_expansion->expand();
        m_replaced.clear();
        QVERIFY(m_rig->play(u"g2"_s));
        if (current) {
            QCOMPARE(m_replaced.size(), 1);
            const EpisodeDetailArguments &next = m_replaced.first();
            QCOMPARE(next.episode.guid, u"g2"_s);
            QCOMPARE(next.showId, u"show1"_s);
            QVERIFY(next.openSubtitles);
            // The next episode is already playing, so the new page must not start it again.
            QVERIFY(!next.autoplay);
            QCOMPARE(next.initialSection, std::optional<int>(2));
            // What the player knows of an episode has no shownote here, so the new page begins
            // with an empty one, the case that `backfill()` covers.
            QVERIFY(next.episode.description.isEmpty());
        } else {
            QVERIFY(m_replaced.isEmpty());
            QVERIFY(!m_expansion->expanded());
        }
    }

    // Expanding while the shownote shows moves to the subtitles and ends the wait.
    void expandingLeavesShownote()
    {
        m_rig->holdNextStatus = true;
        auto a = args();
        a.openSubtitles = true;
        a.autoplay = true;
        auto c = make(a);
        // The toggle and the full-screen layout need a wide page; a narrow one would stay docked
        // after `expand()`.
        c->setWide(true);
        c->start();
        c->firstFrameDrawn();
        QCOMPARE(c->layout(), int(Layout::Docked));
        QVERIFY(c->barHasToggle());
        m_expansion->expand();
        // Checked without a wait: the controller follows the shared pane state as soon as it
        // changes.
        QCOMPARE(c->layout(), int(Layout::FullScreen));
        QCOMPARE(c->section(), 1);
        QVERIFY(!c->waitingForSubtitles());
        QSignalSpy moves(c.get(), &EpisodeDetailController::pagerMoveRequested);
        m_expansion->collapse();
        QTRY_COMPARE(moves.size(), 1); // the pager jumps back without animation
        QCOMPARE(moves.first().at(1).toInt(), 0);
        // Lets the held load come to its end before `cleanup()` takes the rig down.
        m_rig->releaseStatus();
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->controller->loading(), 10'000);
    }

    // Two quick taps: the second is ignored while the first request runs; the list answer that
    // arrives after the tap does not overwrite it.
    void faveTappedTwice()
    {
        // The two delays set the order: the list takes 300 ms and the save 100 ms, so the list's
        // "not saved" is the last answer to arrive.
        m_rig->api.backend->on(
            "GET", favesPath, Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }).withDelay(300));
        m_rig->api.backend->on(
            "POST", favesPath, Reply::envelope(QJsonObject { { u"faved"_s, true } }).withDelay(100));
        auto c = make(args());
        c->start();
        // Signed in after `start()`, since a guest's page does not ask for the saved list. The one
        // list answer in this test is then the one awaited further down.
        m_signedIn = true;
        c->toggleFave();
        QTRY_VERIFY(c->faveBusy());
        // The heart is filled at once, while the request is still running; `faveFailureReverts()`
        // covers taking it back.
        QVERIFY(c->faved());
        c->toggleFave();
        // A list answer ("not saved") that lands after the tap is dropped.
        QVERIFY(awaitTask(c->loadFaveState()).done);
        QVERIFY(c->faved());
        QTRY_VERIFY_WITH_TIMEOUT(!c->faveBusy(), 5000);
        QVERIFY(c->faved());
        // One save and no delete. Had the second tap counted, it would have undone the first with
        // a DELETE.
        QCOMPARE(int(m_rig->api.backend->requestCount("POST", favesPath)), 1);
        QCOMPARE(int(m_rig->api.backend->requestCount("DELETE", favesPath)), 0);
    }

    void faveFailureReverts()
    {
        m_rig->api.backend->on("POST", favesPath, Reply::error(500, 500, u"down"_s));
        m_signedIn = true;
        auto c = make(args());
        // The task form of the tap can be awaited, so the heart, the busy flag and the notice are
        // all final on the next line.
        QVERIFY(awaitTask(c->toggleFaveTask()).done);
        QVERIFY(!c->faved());
        QVERIFY(!c->faveBusy());
        QCOMPARE(m_notices, QStringList { u"showDetail.faveFailed"_s });
    }

    void guestMeetsGate()
    {
        m_signedIn = false;
        auto c = make(args());
        c->start();
        QVERIFY(awaitTask(c->toggleFaveTask()).done);
        QVERIFY(!c->faved());
        // A tap that ends at the sign-in gate does not count as a change by the user.
        QVERIFY(!c->faveTouched());
        QCOMPARE(int(m_rig->api.backend->requestCount("POST", favesPath)), 0);
        // No list request either: `start()` leaves the saved list alone for a guest.
        QCOMPARE(int(m_rig->api.backend->requestCount("GET", favesPath)), 0);
    }

    // The saved list names this episode only by its show and guid.
    void faveStateMatchesShow_data()
    {
        QTest::addColumn<QString>("showId");
        QTest::addColumn<bool>("faved");
        QTest::newRow("same show") << u"show1"_s << true;
        QTest::newRow("same guid, other show") << u"show2"_s << false;
    }
    void faveStateMatchesShow()
    {
        QFETCH(QString, showId);
        QFETCH(bool, faved);
        // Needed for the request to go out at all, and set before `make()` so that it holds from
        // the beginning.
        m_signedIn = true;
        m_rig->api.backend->on("GET", favesPath,
            Reply::envelope(QJsonObject { { u"items"_s, QJsonArray { fave(showId, u"g1"_s) } } }));
        auto c = make(args());
        QVERIFY(awaitTask(c->loadFaveState()).done);
        QCOMPARE(c->faved(), faved);
    }

    // An episode opened with no description gets its shownote from the show's feed; a feed
    // without the guid leaves the page as it was.
    void backfill_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<bool>("filled");
        QTest::newRow("in the feed") << u"https://example.com/ep0002"_s << true;
        QTest::newRow("not in the feed") << u"elsewhere"_s << false;
    }
    void backfill()
    {
        QFETCH(QString, guid);
        QFETCH(bool, filled);
        // Serves the test feeds from the same fake server, so the whole chain from show to feed
        // address to feed stays local.
        m_rig->api.backend->serveDirectory("/feeds/", TestSupport::testdata(u"rss"_s).toStdString());
        m_rig->api.backend->on("GET", "/api/v1/podcast/shows/show1",
            Reply::envelope(QJsonObject { { u"id"_s, u"show1"_s }, { u"title"_s, u"Fed Show"_s },
                { u"author"_s, u"Fed Author"_s }, { u"cover_url"_s, u"https://img.example/c.jpg"_s },
                { u"feed_url"_s, m_rig->url("/feeds/partytime/simple.xml") } }));
        // Both have to exist before `make()`, which takes the feed service's plain pointer. The
        // old cache can be replaced here because `cleanup()` has already dropped the service that
        // used it.
        m_cache = std::make_unique<MemoryRssFeedCacheStore>();
        m_feeds = std::make_unique<RssParserFeedService>(m_cache.get(), 5000);
        RssEpisode bare = episode(guid, QString());
        // Show title and author are left out as well, so the values checked below can come from
        // nowhere but the show's answer.
        auto c = make(EpisodeDetailArguments::forNowPlaying(bare, u"show1"_s, std::nullopt, std::nullopt));
        c->start();
        QVERIFY(c->shownote().isEmpty());
        if (filled) {
            QTRY_VERIFY_WITH_TIMEOUT(c->backfilled(), 10'000);
            QVERIFY(!c->shownote().isEmpty());
            QCOMPARE(c->showTitle(), u"Fed Show"_s);
            QCOMPARE(c->showAuthor(), u"Fed Author"_s);
            QVERIFY(c->arguments()->openSubtitles); // the flags stay
        } else {
            // Nothing on the page changes in this case, so there is no state to wait for. The
            // handle is null until the feed check begins, hence the test for it before
            // `isFinished()`.
            QTRY_VERIFY_WITH_TIMEOUT(
                c->backfillRevalidation() && c->backfillRevalidation()->isFinished(), 10'000);
            QVERIFY(!c->backfilled());
            QVERIFY(c->shownote().isEmpty());
        }
    }

    // Only web and mail links reach the opener; a file: link from a feed never does.
    void openLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << u"https://example.com/a?b=1"_s << true;
        QTest::newRow("http") << u"http://example.com"_s << true;
        QTest::newRow("mailto") << u"mailto:host@example.com"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("custom scheme") << u"otherapp://open"_s << false;
        // Text without a scheme is refused too; the rule is a list of what may pass, not of what
        // may not.
        QTest::newRow("not a link") << u"hello there"_s << false;
    }
    void openLink()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        auto c = make(args());
        c->openLink(url);
        // The opener is called within `openLink()`, so the count is final without a wait.
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
    }

    // The split follows the drag clamped to 55-75 %, is stored only when the drag ends, and a
    // new pane state (a restart) reads the stored value.
    void splitClampAndStore()
    {
        auto c = make(args());
        c->start();
        const double before = m_expansion->subtitleSplit();
        // The first number is the distance moved, the second the full size: 2000 / 1000 would add
        // 2.0, which is cut to 0.75.
        c->dragSplit(2000, 1000);
        QCOMPARE(c->subtitleSplit(), 0.75);
        c->dragSplit(-3000, 1000);
        QCOMPARE(c->subtitleSplit(), 0.55);
        // Counts from the clamped value and not from the drag's total: 0.55 + 100 / 1000 = 0.65.
        // If the overshoot of the earlier drags were kept, this small step would not be seen.
        c->dragSplit(100, 1000);
        QCOMPARE(c->subtitleSplit(), 0.65);
        // A fresh pane state on the same store reads what was saved, while `m_expansion` holds the
        // live value.
        QCOMPARE(PlayerExpansion(&m_rig->kv).subtitleSplit(), before); // nothing stored mid-drag
        c->endSplitDrag();
        // Same way of reading as above, so the difference comes from `endSplitDrag()` alone.
        QCOMPARE(PlayerExpansion(&m_rig->kv).subtitleSplit(), 0.65);
    }

    void titleInBar()
    {
        auto c = make(args());
        c->start();
        QSignalSpy flips(c.get(), &EpisodeDetailController::titleInBarChanged);
        // 220 is the last offset without the title in the bar; 221 is the first with it.
        c->setShownoteOffset(220);
        QVERIFY(!c->titleInBar());
        c->setShownoteOffset(221);
        QVERIFY(c->titleInBar());
        c->setShownoteOffset(300);
        QCOMPARE(flips.size(), 1); // only flips notify
        c->setShownoteOffset(10);
        QVERIFY(!c->barShowsTitle());
        // The offset is still 10, so in this section the bar shows the title whatever the
        // shownote's scroll position.
        c->goToSection(1);
        QVERIFY(c->barShowsTitle());
    }

    // Menu rows: share only when neither episode nor show is taken down, feedback outside minor
    // mode, take down / restore for managers.
    void menuRows_data()
    {
        QTest::addColumn<bool>("episodeDown");
        QTest::addColumn<bool>("showDown");
        QTest::addColumn<bool>("minor");
        QTest::addColumn<bool>("managing");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("plain") << false << false << false << false
                               << QStringList { u"share"_s, u"feedback"_s };
        // A taken-down episode loses "share", and the manager's row turns from take down into
        // restore.
        QTest::newRow("episode down, managing")
            << true << false << false << true << QStringList { u"feedback"_s, u"takedown.restore"_s };
        QTest::newRow("show down") << false << true << false << false << QStringList { u"feedback"_s };
        QTest::newRow("managing") << false << false << false << true
                                  << QStringList { u"share"_s, u"feedback"_s, u"takedown.action"_s };
        // Both rows drop out for separate reasons, share through the show and feedback through
        // minor mode, which leaves an empty menu.
        QTest::newRow("minor mode, show down") << false << true << true << false << QStringList();
    }
    void menuRows()
    {
        QFETCH(bool, episodeDown);
        QFETCH(bool, showDown);
        QFETCH(bool, minor);
        QFETCH(bool, managing);
        QFETCH(QStringList, rows);
        TakedownList list;
        // The key is made of show id and guid together, so the entry hits this page's episode and
        // not one with the same guid elsewhere.
        if (episodeDown)
            list.episodeKeys.insert(TakedownList::episodeKey(u"show1"_s, u"g1"_s));
        if (showDown)
            list.showIds.insert(u"show1"_s);
        // The first function plays the server and returns the prepared list; the last one tells
        // whether the user may manage takedowns.
        m_takedowns = std::make_unique<TakedownService>(
            [list](QString) -> QCoro::Task<std::optional<TakedownList>> {
                std::optional<TakedownList> copy = list;
                co_return copy;
            },
            nullptr, [managing] { return managing; });
        // The list has to be loaded before the menu is read, or the rows would be built as if
        // nothing were taken down.
        QVERIFY(awaitTask(m_takedowns->refresh()).done);
        m_minor = minor;
        auto c = make(args());
        QStringList seen;
        for (const QVariant &row : c->menuRows()) {
            const QVariantMap m = row.toMap();
            // The takedown row has one key for both directions, so its label is compared instead;
            // the other rows are known by their key.
            seen << (m.value(u"key"_s).toString() == u"takedown" ? m.value(u"label"_s).toString()
                                                                 : m.value(u"key"_s).toString());
        }
        QCOMPARE(seen, rows);
    }

    void authorAction()
    {
        auto c = make(args());
        c->openAuthor();
        QCOMPARE(m_authors, QStringList { u"Ann"_s });
        auto a = args();
        // Blanks alone count as no author. The list still holds just the one name from the first
        // page, so the second call reached nobody.
        a.showAuthor = u"  "_s;
        auto none = make(a);
        none->openAuthor();
        QCOMPARE(m_authors.size(), 1);
    }

    // Jumping to a time of the episode that plays seeks; of another one, plays it from there.
    void jumpTo()
    {
        QVERIFY(m_rig->play(u"g1"_s));
        auto c = make(args(u"g1"_s));
        c->start();
        c->jumpTo(42'000);
        // The episode is already playing, so the jump is a seek on the running engine and not a
        // new load.
        QTRY_VERIFY(m_rig->engine()->seeks.contains(42'000));
        QCOMPARE(c->section(), 1);
        // g9 is not the playing episode, so the same call has to start it.
        auto other = make(args(u"g9"_s));
        other->start();
        other->jumpTo(7'000);
        QTRY_COMPARE(m_rig->player->nowPlayingGuid(), u"g9"_s);
        // The start position is part of the load itself, so playback begins at 7'000 and does not
        // first run from the top.
        QTRY_VERIFY(m_rig->engine()->loadStarts.contains(7'000));
        // Waits for g9's subtitles to finish loading, so that no request is still open when the
        // rig is taken down.
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->controller->loading(), 10'000);
    }

    // The folio counter: 1 before a current sentence, none without sentences.
    void stageAndFolio()
    {
        auto c = make(args(u"g1"_s));
        c->start();
        // No episode plays yet, so there are no sentences to count and the text is empty rather
        // than "0 / 0".
        QCOMPARE(c->folioCounter(), QString());
        QVERIFY(m_rig->play(u"g1"_s));
        QVERIFY(c->showSubtitleStage());
        // Playing, but with no current sentence yet: the counter begins at 1 and not at 0.
        QCOMPARE(c->folioCounter(), u"— 1 / 40 —"_s);
        // This position lies in the third of the 40 sentences; the counter is one-based.
        m_rig->at(12'500);
        QTRY_COMPARE(c->folioCounter(), u"— 3 / 40 —"_s);
    }

private:
    std::unique_ptr<EpisodeDetailController> make(const std::optional<EpisodeDetailArguments> &a)
    {
        EpisodeDetailServices s;
        // Plain pointers, owned by the test. `m_takedowns` and `m_feeds` are null in tests that
        // did not create them, so the controller runs without those two services there.
        s.player = m_rig->player.get();
        s.subtitles = m_rig->controller.get();
        s.expansion = m_expansion.get();
        s.takedowns = m_takedowns.get();
        s.faves = m_faveApi.get();
        s.feeds = m_feeds.get();
        PodcastApi *api = m_rig->podcastApi.get();
        s.getShow = [api](QString id) { return api->getShow(id); };
        // Reads the flag at each call, so a test can sign in after the controller was made, as
        // `faveTappedTwice()` does.
        s.signedIn = [this] { return m_signedIn; };
        // Stands in for the sign-in screen: a guest has declined, a signed-in user passes, and
        // neither has to wait.
        s.requireLogin = [this]() -> QCoro::Task<bool> {
            const bool in = m_signedIn;
            co_return in;
        };
        s.isCurrentRoute = [this] { return m_current; };
        // Keeps a copy of the arguments for the next page instead of opening one; the controller
        // under test stays alive and can still be looked at.
        s.replacePage = [this](const EpisodeDetailArguments &next) { m_replaced << next; };
        s.openUrl = [this](const QUrl &url) { m_opened << url; };
        s.openAuthor = [this](const QString &author) { m_authors << author; };
        s.openFeedback = [](const EpisodeDetailArguments &) {};
        s.share = [](const EpisodeDetailArguments &) {};
        s.toggleTakedown = [](const EpisodeDetailArguments &, bool) {};
        s.minorMode = [this] { return m_minor; };
        s.notify = [this](const QString &m) { m_notices << m; };
        return std::make_unique<EpisodeDetailController>(s, a);
    }

    // Declared first and so destroyed last, as the objects below were built on parts of it.
    std::unique_ptr<SubtitleRig::Rig> m_rig;
    std::unique_ptr<PodcastFaveApi> m_faveApi;
    std::unique_ptr<PlayerExpansion> m_expansion;
    std::unique_ptr<TakedownService> m_takedowns;
    // Stands before the feed service that uses it, so it also outlives that service when the test
    // object is destroyed.
    std::unique_ptr<MemoryRssFeedCacheStore> m_cache;
    std::unique_ptr<RssParserFeedService> m_feeds;
    // Tells the controller whether its page is on top, which decides between replacing the page
    // and collapsing the pane.
    bool m_current = true;
    bool m_signedIn = true;
    bool m_minor = false;
    QList<EpisodeDetailArguments> m_replaced;
    QList<QUrl> m_opened;
    QStringList m_authors;
    QStringList m_notices;
};

// Layouts, sections and links are plain values and callbacks here, so no GUI application is
// needed.
QTEST_GUILESS_MAIN(TestEpisodeDetailController)
#include "tst_episode_detail_controller.moc"
