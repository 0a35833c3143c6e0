// The cache button's rules: what it shows for each download state, the three gates before a
// download (sign-in, 1 GiB free, cellular consent), cancel and delete, and a button that
// leaves the screen while its gates wait.
#include "app/service_locator.h"
#include "channel_names.h"
#include "features/download/episode_cache_controller.h"
#include "features/player/player_screens.h"
#include "method_channel.h"
#include "services/download/download_rig.h"
#include "services/storage/disk_space_reader.h"
#include "support/playback_screens_rig.h"
#include "support/signed_in_auth.h"
#include "support/task_wait.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

// Lets an optional byte count travel as a test data column, with the empty optional meaning "not
// known".
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
// Holds a gate's answer until released, so a test can act while the gate waits.
class Latch : public QObject {
    Q_OBJECT
public:
    // Remembers a release that came before anybody waited. A signal is not stored, so without the
    // flag a late waiter would wait for good.
    bool open = false;
    void release()
    {
        // Set before the signal goes out, so code that runs during the signal already finds the
        // latch open.
        open = true;
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();
};

// The parameters are taken by value and so live in the coroutine's own frame, which outlasts the
// caller's. A latch that is gone or already open is not waited for, and the answer comes at once.
QCoro::Task<bool> waitThenAnswer(QPointer<Latch> latch, bool answer)
{
    if (latch && !latch->open)
        co_await qCoro(latch.data(), &Latch::released);
    co_return answer;
}

// The answer is a parameter rather than a lambda capture: captures belong to the lambda object,
// parameters are copied into the coroutine's frame.
QCoro::Task<bool> answerAtOnce(bool answer)
{
    co_return answer;
}

QCoro::Task<std::optional<qint64>> freeAtOnce(std::optional<qint64> free)
{
    co_return free;
}

// The map form in which a QML page gives an episode. For guid "g1" the title is "Episode g1".
QVariantMap episodeMap(const QString &guid, const QString &audioUrl)
{
    return { { u"guid"_s, guid }, { u"title"_s, QString(u"Episode "_s + guid) }, { u"audioUrl"_s, audioUrl },
        { u"durationMs"_s, QVariant(60000) } };
}
} // namespace

class TestEpisodeCacheController : public QObject {
    Q_OBJECT

    std::unique_ptr<EpisodeCacheController> make(
        DownloadRig &rig, EpisodeCacheController::Services s, const QString &guid, const QString &audioUrl)
    {
        // Overwrites whatever the test put in `downloads`; the other services stay as given. An
        // empty `Services` still lets a download through, so an absent sign-in or disk function
        // does not block. The controller keeps using the rig's service, so the tests declare the
        // rig first and it is destroyed last.
        s.downloads = rig.service.get();
        auto c = std::make_unique<EpisodeCacheController>(s);
        c->setShowId(u"show-1"_s);
        c->setShowTitle(u"Show"_s);
        c->setEpisode(episodeMap(guid, audioUrl));
        return c;
    }

private Q_SLOTS:
    // The locator is one object for the whole process, so entries from one test would be seen by
    // the next.
    void cleanup() { ServiceLocator::instance().resetForTests(); }

    void progressNumberAndRing_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("ring");
        QTest::addColumn<int>("percent");
        // The ring has a floor of 0.02 so that a queued download is visible, while the number
        // stays an honest 0.
        QTest::newRow("just queued shows a sliver") << 0.0 << 0.02 << 0;
        QTest::newRow("0.424") << 0.424 << 0.424 << 42;
        // 0.425 is 42.5 percent, and the half goes up to 43; 0.424 above stays at 42.
        QTest::newRow("0.425 rounds up") << 0.425 << 0.425 << 43;
        // The number is rounded but the ring is not: 99.6 percent reads 100 while the ring keeps
        // its gap of 0.004.
        QTest::newRow("0.996 reads 100, ring not full") << 0.996 << 0.996 << 100;
        QTest::newRow("full") << 1.0 << 1.0 << 100;
        // Progress that is not a number is treated like 0, so it reaches neither the drawing nor
        // the rounding.
        QTest::newRow("not a number") << qQNaN() << 0.02 << 0;
    }
    void progressNumberAndRing()
    {
        QFETCH(double, progress);
        QFETCH(double, ring);
        QFETCH(int, percent);
        QCOMPARE(EpisodeCacheController::ringValueFor(progress), ring);
        QCOMPARE(EpisodeCacheController::percentFor(progress), percent);
    }

    void episodeFromEitherForm()
    {
        // The one expected value for both forms: a typed `RssEpisode` must come back unchanged,
        // and the map below must convert to the same thing.
        RssEpisode e;
        e.guid = u"g1"_s;
        e.title = u"One"_s;
        e.audioUrl = u"https://a.example/1.mp3"_s;
        e.durationMs = 1234;
        e.imageUrl = u"https://a.example/1.jpg"_s;
        e.isExplicit = true;
        QCOMPARE(EpisodeCacheController::episodeFromVariant(QVariant::fromValue(e)), e);
        // The blanks around the guid are trimmed, since the guid is what a download is found by.
        // The duration is given as 1234.0 because numbers from JavaScript may arrive as doubles;
        // it must become the whole number 1234.
        const QVariantMap map { { u"guid"_s, u" g1 "_s }, { u"title"_s, u"One"_s },
            { u"audioUrl"_s, u"https://a.example/1.mp3"_s }, { u"durationMs"_s, 1234.0 },
            { u"imageUrl"_s, u"https://a.example/1.jpg"_s }, { u"explicit"_s, true } };
        QCOMPARE(EpisodeCacheController::episodeFromVariant(map), e);
        // An absent or unusable duration stays absent; an empty image is none.
        const RssEpisode bare = EpisodeCacheController::episodeFromVariant(
            QVariantMap { { u"guid"_s, u"g2"_s }, { u"durationMs"_s, -5 }, { u"imageUrl"_s, u""_s } });
        QVERIFY(!bare.durationMs);
        QVERIFY(!bare.imageUrl);
    }

    void looksFollowTheDownload()
    {
        DownloadRig rig;
        const QString src = rig.makeSource(u"a"_s, 20'000);
        rig.backend.on("GET", "/ok.mp3", Reply::file(src.toStdString()));
        rig.backend.on(
            "GET", "/stall.mp3", Reply::file(src.toStdString()).withFault(FakeBackend::Fault::Stall));
        rig.startService();
        auto running = make(rig, {}, u"g1"_s, rig.url(u"/stall.mp3"_s));
        // No start call is needed: the service, the show id and the episode together make the
        // button available.
        QVERIFY(running->available());
        QCOMPARE(running->look(), u"none"_s);
        QCOMPARE(running->labelKey(), u"a11y.cache"_s);
        // Without a download there is no percentage to read out, so the value is empty and not
        // "0%".
        QCOMPARE(running->accessibleValue(), QString());

        // Set up before the tap, because changes that happen inside `activate()` would otherwise
        // be missed.
        QSignalSpy changed(running.get(), &EpisodeCacheController::stateChanged);
        running->activate();
        QTRY_COMPARE(running->look(), u"progress"_s);
        QVERIFY(changed.count() > 0);
        QCOMPARE(running->labelKey(), u"a11y.cancelCache"_s);
        QCOMPARE(running->accessibleValue(), u"0%"_s);
        // The ring shows its floor of 0.02 while the spoken value above says 0%, both for the same
        // progress of 0.
        QCOMPARE(running->ringValue(), 0.02);

        // A tap on a running download cancels it at once.
        running->activate();
        // Checked without waiting: cancelling takes effect within `activate()` itself.
        QCOMPARE(running->look(), u"none"_s);
        QVERIFY(!rig.statusOf(u"g1"_s));

        // Another episode's changes leave this button alone.
        auto done = make(rig, {}, u"g2"_s, rig.url(u"/ok.mp3"_s));
        changed.clear();
        done->activate();
        QTRY_COMPARE(done->look(), u"done"_s);
        QCOMPARE(done->labelKey(), u"download.delete.title"_s);
        // Both controllers listen to one service, so this shows that g2's progress did not spill
        // over to the button for g1.
        QCOMPARE(running->look(), u"none"_s);

        // Done: a tap asks first; only the confirmation deletes.
        QSignalSpy ask(done.get(), &EpisodeCacheController::deleteConfirmRequested);
        done->activate();
        // The request is a signal sent during the tap. The controller deletes nothing by itself
        // and waits for `confirmDelete()`.
        QCOMPARE(ask.count(), 1);
        QCOMPARE(rig.statusOf(u"g2"_s), EpisodeDownloadStatus::Done);
        done->confirmDelete();
        QCOMPARE(done->look(), u"none"_s);
        QVERIFY(!rig.statusOf(u"g2"_s));
    }

    void withoutDownloadServiceShowsNothing()
    {
        // All services are empty, which is how the button lives on a host without downloads.
        EpisodeCacheController c({});
        c.setShowId(u"show-1"_s);
        c.setEpisode(episodeMap(u"g1"_s, u"https://a.example/1.mp3"_s));
        QVERIFY(!c.available());
        // The look is empty here, not "none"; "none" means that a download could be started.
        QCOMPARE(c.look(), QString());
        c.activate(); // nothing to do, nothing breaks
    }

    void gates_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<qint64>>("freeBytes");
        QTest::addColumn<bool>("cellularOnly");
        QTest::addColumn<bool>("allowedBefore");
        // For rows where no dialog is expected the number has no effect; 0 is mostly used there.
        QTest::addColumn<int>("answer"); // 0 cancel, 1 continue, 2 continue with "don't ask"
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("lowSpace");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("allowedAfter");
        // 50 GiB, so that the disk gate is out of play in the rows about sign-in and the cellular
        // link.
        const std::optional<qint64> plenty = qint64(50) << 30;
        QTest::newRow("guest declines sign-in")
            << false << plenty << false << false << 0 << false << false << false << false;
        QTest::newRow("one byte short of 1 GiB") << true << std::optional<qint64>(1'073'741'823) << false
                                                 << false << 0 << false << true << false << false;
        QTest::newRow("exactly 1 GiB") << true << std::optional<qint64>(1'073'741'824) << false << false << 0
                                       << true << false << false << false;
        // An unknown amount lets the download go on; only a known amount below the limit stops it.
        QTest::newRow("free space unknown")
            << true << std::optional<qint64>() << false << false << 0 << true << false << false << false;
        QTest::newRow("cellular, cancel")
            << true << plenty << true << false << 0 << false << false << true << false;
        QTest::newRow("cellular, continue")
            << true << plenty << true << false << 1 << true << false << true << false;
        QTest::newRow("cellular, continue, don't ask")
            << true << plenty << true << false << 2 << true << false << true << true;
        // Consent given earlier skips the dialog, and the flag is still set afterwards.
        QTest::newRow("cellular, already allowed")
            << true << plenty << true << true << 0 << true << false << false << true;
        // Both gates would stop this one. The notice comes and the question does not, so free
        // space is checked before consent; answer 1 would have queued it if it had been asked.
        QTest::newRow("low space beats cellular")
            << true << std::optional<qint64>(1000) << true << false << 1 << false << true << false << false;
    }
    void gates()
    {
        QFETCH(bool, signedIn);
        QFETCH(std::optional<qint64>, freeBytes);
        QFETCH(bool, cellularOnly);
        QFETCH(bool, allowedBefore);
        QFETCH(int, answer);
        QFETCH(bool, queued);
        QFETCH(bool, lowSpace);
        QFETCH(bool, asked);
        QFETCH(bool, allowedAfter);

        DownloadRig rig;
        rig.backend.on("GET", "/stall.mp3",
            Reply::file(rig.makeSource(u"a"_s, 1000).toStdString()).withFault(FakeBackend::Fault::Stall));
        rig.cellularOnly = cellularOnly;
        rig.startService();
        // Done after the service has started and before the tap, since the consent gate looks at
        // this setting during the tap's run.
        rig.service->setCellularAllowed(allowedBefore);
        EpisodeCacheController::Services s;
        s.requireLogin = [signedIn] { return answerAtOnce(signedIn); };
        s.freeDiskBytes = [freeBytes] { return freeAtOnce(freeBytes); };
        auto c = make(rig, s, u"g1"_s, rig.url(u"/stall.mp3"_s));
        // Both spies must exist before the tap, as a gate may answer within the call and send its
        // signal at once.
        QSignalSpy notice(c.get(), &EpisodeCacheController::lowSpaceNoticeRequested);
        QSignalSpy consent(c.get(), &EpisodeCacheController::cellularConsentRequested);
        // The dialog answers on a later turn, as a person would.
        connect(c.get(), &EpisodeCacheController::cellularConsentRequested, c.get(), [&c, answer] {
            // Turns the column into the two flags: 0 gives (false, false), 1 gives (true, false),
            // 2 gives (true, true). With the controller as its context the timer is dropped if the
            // controller goes first.
            QTimer::singleShot(
                0, c.get(), [&c, answer] { c->answerCellularConsent(answer > 0, answer == 2); });
        });

        c->activate();
        // `starting()` holds until the last gate has answered. Rows that expect nothing to be
        // queued need this wait, or they would pass before the gates had run.
        QTRY_VERIFY(!c->starting());
        // The status is an optional: empty means the service does not know the episode at all.
        QCOMPARE(bool(rig.statusOf(u"g1"_s)), queued);
        QCOMPARE(c->look(), queued ? u"progress"_s : u"none"_s);
        QCOMPARE(notice.count(), lowSpace ? 1 : 0);
        QCOMPARE(consent.count(), asked ? 1 : 0);
        QCOMPARE(rig.service->cellularAllowed(), allowedAfter);
    }

    void tapsDuringTheGatesStartOnce()
    {
        DownloadRig rig;
        rig.cellularOnly = true;
        rig.startService();
        auto c = make(rig, {}, u"g1"_s, rig.url(u"/a.mp3"_s));
        QSignalSpy consent(c.get(), &EpisodeCacheController::cellularConsentRequested);
        c->activate();
        c->activate();
        // With no sign-in or disk function to wait for, the first tap has reached the dialog by
        // now. The second tap falls into the waiting time and must neither ask again nor start a
        // second run.
        QCOMPARE(consent.count(), 1);
        c->answerCellularConsent(false, true); // "don't ask" without continuing changes nothing
        QTRY_VERIFY(!c->starting());
        QVERIFY(!rig.service->cellularAllowed());
        QVERIFY(!rig.statusOf(u"g1"_s));
    }

    void leavingTheScreenDuringSignInStillQueues()
    {
        DownloadRig rig;
        rig.backend.on("GET", "/stall.mp3",
            Reply::file(rig.makeSource(u"a"_s, 1000).toStdString()).withFault(FakeBackend::Fault::Stall));
        rig.startService();
        Latch latch;
        // The gate's coroutine holds this guarded pointer and not a plain one, so it can tell if
        // the latch has gone.
        QPointer<Latch> latchRef(&latch);
        EpisodeCacheController::Services s;
        s.requireLogin = [latchRef] { return waitThenAnswer(latchRef, true); };
        auto c = make(rig, s, u"g1"_s, rig.url(u"/stall.mp3"_s));
        // The tap runs up to the closed latch and stops there. Deleting the controller next leaves
        // the run waiting, and the release lets it go on without its button.
        c->activate();
        c.reset();
        latch.release();
        // The stalled reply keeps the status at Downloading, where a complete one could be Done
        // before the first look.
        QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Downloading);
    }

    void leavingTheScreenDuringTheDialogQueuesNothing()
    {
        DownloadRig rig;
        rig.cellularOnly = true;
        rig.startService();
        auto c = make(rig, {}, u"g1"_s, rig.url(u"/a.mp3"_s));
        QSignalSpy consent(c.get(), &EpisodeCacheController::cellularConsentRequested);
        c->activate();
        // Makes sure that the run is waiting in the dialog when the button goes, which is a
        // different place from the sign-in wait in the test above.
        QCOMPARE(consent.count(), 1);
        c.reset(); // the dialog went with its button: a no
        // A check that nothing happens needs time for it to happen: these two lines let pending
        // events run before the service is looked at.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(!rig.statusOf(u"g1"_s));
        // Stronger than a missing entry: not even a request was sent and then withdrawn.
        QCOMPARE(rig.backend.requestCount(), size_t(0));
    }

    // The wiring: free space comes from the host's storage channel; an error or a missing
    // host end counts as enough.
    void wiringReadsTheStorageChannel_data()
    {
        QTest::addColumn<int>("reply"); // 0 value, 1 error, 2 no handler, 3 no total
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("queued");
        QTest::newRow("below 1 GiB") << 0 << qint64(1'073'741'823) << false;
        QTest::newRow("1 GiB") << 0 << qint64(1'073'741'824) << true;
        QTest::newRow("host error") << 1 << qint64(0) << true;
        QTest::newRow("no host end") << 2 << qint64(0) << true;
        // The host answers with success but leaves out the total. Such an answer counts as unknown
        // space, so the download goes on although `free` is 0.
        QTest::newRow("no total") << 3 << qint64(0) << true;
    }
    void wiringReadsTheStorageChannel()
    {
        QFETCH(int, reply);
        QFETCH(qint64, free);
        QFETCH(bool, queued);
        DownloadRig rig;
        rig.backend.on("GET", "/stall.mp3",
            Reply::file(rig.makeSource(u"a"_s, 1000).toStdString()).withFault(FakeBackend::Fault::Stall));
        rig.startService();
        ChannelMessenger messenger;
        std::unique_ptr<MethodChannel> host;
        // Case 2 leaves the messenger without a handler on the storage channel, as on a host that
        // lacks it.
        if (reply != 2) {
            host = std::make_unique<MethodChannel>(&messenger, ChannelNames::storage, ChannelSide::Host);
            host->setMethodCallHandler(
                [reply, free](const QString &method, const QVariant &, const MethodReply &r) {
                    // Ties the test to the method name as well: a reader that called anything else
                    // would get "not implemented" and the row below 1 GiB would fail.
                    if (method != u"diskSpace")
                        return r(MethodResult::notImplemented());
                    if (reply == 1)
                        return r(MethodResult::error(u"io"_s));
                    QVariantMap m { { u"free"_s, free } };
                    if (reply == 0)
                        m.insert(u"total"_s, qint64(500) << 30);
                    r(MethodResult::success(m));
                });
        }
        DiskSpaceReader reader(&messenger);
        // Makes the sign-in gate pass, so that the channel's answer alone decides each row.
        SignedInAuth signedIn;
        PlaybackScreensRig::Services services;
        services.downloads = rig.service.get();
        services.diskSpace = &reader;
        PlaybackScreensRig screens(services);
        // Created without a parent, so the pointer here owns it. It is declared after the screens,
        // the reader and the messenger and therefore destroyed before them.
        std::unique_ptr<EpisodeCacheController> c(screens.player.createCacheButton(nullptr));
        c->setShowId(u"show-1"_s);
        c->setEpisode(episodeMap(u"g1"_s, rig.url(u"/stall.mp3"_s)));
        QSignalSpy notice(c.get(), &EpisodeCacheController::lowSpaceNoticeRequested);
        c->activate();
        QTRY_VERIFY(!c->starting());
        QCOMPARE(bool(rig.statusOf(u"g1"_s)), queued);
        // The notice is tied to a real shortage: an error, a missing host or an incomplete answer
        // must not tell the user that storage is low.
        QCOMPARE(notice.count(), queued ? 0 : 1);
    }
};

// A main without a GUI is enough, since the controller is driven directly and its dialogs are just
// signals here.
QTEST_GUILESS_MAIN(TestEpisodeCacheController)
#include "tst_episode_cache_controller.moc"
