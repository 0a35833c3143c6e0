// MERLOWAVE_TEST_NEEDS_X11
// The cache button in QML under real clicks: the low-space notice from a fake host answer,
// the cellular dialog asked once, and delete after its confirmation.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "channel_names.h"
#include "method_channel.h"
#include "qml_fixture.h"
#include "services/download/download_rig.h"
#include "services/storage/disk_space_reader.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "support/playback_screens_rig.h"
#include "support/qml_items.h"
#include "support/signed_in_auth.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

// The two `/stall/` addresses keep g1 and g2 in progress, while `/ok.mp3` lets g3 and g4 finish.
// `base` starts empty and `init()` sets it to the fake server's address; the episode maps are
// bindings on it, so they are evaluated again once it changes.
static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    property string base
    Row {
        x: 40; y: 40
        spacing: 24
        EpisodeCacheButton {
            objectName: "cache-g1"
            showId: "show-1"
            showTitle: "Show"
            episode: ({ guid: "g1", title: "First", audioUrl: base + "/stall/1.mp3", durationMs: 60000 })
        }
        EpisodeCacheButton {
            objectName: "cache-g2"
            showId: "show-1"
            episode: ({ guid: "g2", title: "Second", audioUrl: base + "/stall/2.mp3" })
        }
        EpisodeCacheButton {
            objectName: "cache-g3"
            showId: "show-1"
            size: 56
            iconSize: 22
            episode: ({ guid: "g3", title: "Third", audioUrl: base + "/ok.mp3" })
        }
    }
    // A show page's row, on a page the navigator hides and shows again.
    Item {
        objectName: "row-page"
        y: 160
        width: 700
        height: 90
        ShowEpisodeRow {
            width: 700
            guid: "g4"
            title: "Fourth"
            showId: "show-1"
            downloadEpisode: ({ guid: "g4", title: "Fourth", audioUrl: base + "/ok.mp3" })
        }
    }
}
)";

class TestEpisodeCacheButtonQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<PlaybackScreensRig> m_screens;
    std::unique_ptr<DownloadRig> m_rig;
    std::unique_ptr<ChannelMessenger> m_messenger;
    std::unique_ptr<MethodChannel> m_host;
    std::unique_ptr<DiskSpaceReader> m_disk;
    std::unique_ptr<SignedInAuth> m_auth;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    // 100 GiB, far above the 1 GiB limit, so a test that leaves it alone passes the free-space
    // gate. The host handler reads it at the moment of each call, which lets a test change it
    // between two clicks.
    qint64 m_free = qint64(100) << 30;
    // Counts the host's answers, so a test can tell one read of the disk per click from several.
    int m_diskCalls = 0;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findItem(m_window->contentItem(), name);
    }
    // `isVisible()` is the effective state: it is false as well when a parent is hidden. That
    // makes this usable for dialogs that stay in the tree and for the row whose page is hidden.
    QQuickItem *shown(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    // Sends the press and release to the item's centre in window coordinates, so whatever lies on
    // top there gets the click. The `QVERIFY` returns from this helper alone: on a null item the
    // failure is recorded and the calling test carries on.
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // Needs an item of that name in the window, because the result of the search is used without a
    // null check.
    QString look(const QString &name) const { return item(name)->property("look").toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once for the whole class; the app, the engine and the screens rig are shared by all
        // tests, while the download rig, the channel, the auth and the window are built again in
        // `init()`.
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_screens = std::make_unique<PlaybackScreensRig>();
    }
    void init()
    {
        m_rig = std::make_unique<DownloadRig>();
        const QString src = m_rig->makeSource(u"a"_s, 4000);
        // A stalled reply leaves the download hanging, so "progress" is a state the tests can look
        // at for as long as they need. The prefix covers both `/stall/1.mp3` and `/stall/2.mp3`.
        m_rig->backend.onPrefix(
            "GET", "/stall/", Reply::file(src.toStdString()).withFault(FakeBackend::Fault::Stall));
        m_rig->backend.on("GET", "/ok.mp3", Reply::file(src.toStdString()));
        m_rig->startService();
        m_messenger = std::make_unique<ChannelMessenger>();
        m_host = std::make_unique<MethodChannel>(m_messenger.get(), ChannelNames::storage, ChannelSide::Host);
        // Answers whatever method is called with the same map. The total is a fixed 500 GiB; the
        // free part is what the tests vary.
        m_host->setMethodCallHandler([this](const QString &, const QVariant &, const MethodReply &reply) {
            ++m_diskCalls;
            reply(MethodResult::success(
                QVariantMap { { u"free"_s, m_free }, { u"total"_s, qint64(500) << 30 } }));
        });
        m_disk = std::make_unique<DiskSpaceReader>(m_messenger.get());
        auto &locator = ServiceLocator::instance();
        // The locator and the screens get plain pointers; the rig and `m_disk` stay the owners, so
        // `cleanup()` has to clear the locator before it deletes them.
        locator.put<EpisodeDownloadService>(m_rig->service.get());
        locator.put<DiskSpaceReader>(m_disk.get());
        m_screens->use({ .downloads = m_rig->service.get(), .diskSpace = m_disk.get() });
        m_auth = std::make_unique<SignedInAuth>();

        const QSize size(800, 600);
        m_app->metrics()->setSize(size);
        // Comes after the services are registered, since the buttons created here look for a
        // download service. The callback hands the root the server address, without which the
        // audio addresses would have no host.
        const QString failure = TestSupport::showInWindow(m_engine.get(), fixture,
            QUrl(u"qrc:/tests/CacheButtonFixture.qml"_s), size, m_window, m_root,
            [&](QQuickItem *root) { root->setProperty("base", m_rig->url(QString())); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Clicks go to scene positions, so the first test step must wait until the button is
        // really on show.
        QTRY_VERIFY(shown(u"cache-g1"_s));
    }
    void cleanup()
    {
        // Goes from the users to the used: notices, then the items and their window, then the
        // locator entries, then the objects behind them. `m_disk` and `m_host` go before
        // `m_messenger`, which both were built on.
        NoticeQueue::instance()->closeAll();
        m_root.reset();
        m_window.reset();
        auto &locator = ServiceLocator::instance();
        locator.put<EpisodeDownloadService>(nullptr);
        locator.put<DiskSpaceReader>(nullptr);
        m_disk.reset();
        m_auth.reset();
        m_host.reset();
        m_messenger.reset();
        m_rig.reset();
        // The same test object serves each test, so changed values would otherwise leak into the
        // next one.
        m_free = qint64(100) << 30;
        m_diskCalls = 0;
    }

    void refusesBelowOneGiBFree()
    {
        // One byte under 2^30 (1'073'741'824), the largest amount that must still be refused.
        m_free = 1'073'741'823;
        click(item(u"cache-g1"_s));
        QTRY_COMPARE(NoticeQueue::instance()->title(), u"Not enough storage"_s);
        QVERIFY(NoticeQueue::instance()->message().startsWith(u"Less than 1 GB free."_s));
        QCOMPARE(m_diskCalls, 1);
        // A refusal leaves no trace: the service has no entry for g1 and the button offers the
        // download again.
        QVERIFY(!m_rig->statusOf(u"g1"_s));
        QCOMPARE(look(u"cache-g1"_s), u"none"_s);

        // Exactly 2^30 bytes is enough, so the limit itself is on the allowed side. The same
        // button is used again, which also shows that a refusal does not block a later try.
        m_free = 1'073'741'824;
        click(item(u"cache-g1"_s));
        QTRY_COMPARE(look(u"cache-g1"_s), u"progress"_s);
        QTRY_VERIFY(shown(u"cache-percent"_s));
        QCOMPARE(shown(u"cache-percent"_s)->property("text").toString(), u"0"_s);
        // A tap on the ring cancels without a question.
        click(item(u"cache-g1"_s));
        QTRY_COMPARE(look(u"cache-g1"_s), u"none"_s);
        QVERIFY(!m_rig->statusOf(u"g1"_s));
    }

    void asksOnceOnACellularLink()
    {
        // Turns the rig's link into a cellular one; disk space is still plentiful, so the consent
        // dialog is the gate that decides here.
        m_rig->cellularOnly = true;
        // Cancel queues nothing.
        click(item(u"cache-g1"_s));
        QTRY_VERIFY(shown(u"cellular-confirm"_s));
        click(shown(u"cellular-cancel"_s));
        QTRY_VERIFY(!shown(u"cellular-confirm"_s));
        // The dialog has closed by now, so a cancel that queued anyway would show up as an entry
        // for g1.
        QVERIFY(!m_rig->statusOf(u"g1"_s));

        // Continue with "Don't ask again" ticked (the row toggles it) queues and keeps the answer.
        click(item(u"cache-g1"_s));
        QTRY_VERIFY(shown(u"cellular-dont-ask"_s));
        click(shown(u"cellular-dont-ask"_s));
        // Waits for the tick to reach the dialog before continuing, because the answer is kept or
        // dropped according to it at that click.
        QTRY_VERIFY(shown(u"cellular-confirm"_s)->property("dontAsk").toBool());
        click(shown(u"cellular-continue"_s));
        QTRY_COMPARE(look(u"cache-g1"_s), u"progress"_s);
        QVERIFY(m_rig->service->cellularAllowed());

        // The next download asks no more.
        click(item(u"cache-g2"_s));
        QTRY_COMPARE(look(u"cache-g2"_s), u"progress"_s);
        // No wait is needed: g2 is already in progress, which is past the point where the question
        // would have come.
        QVERIFY(!shown(u"cellular-confirm"_s));
    }

    void deletesOnlyAfterConfirming()
    {
        // g3 is served in full, so one click takes it to "done" without any question on this link.
        click(item(u"cache-g3"_s));
        QTRY_COMPARE(look(u"cache-g3"_s), u"done"_s);
        QVERIFY(TestSupport::findItem(item(u"cache-g3"_s), u"cache-icon-done"_s)->isVisible());

        click(item(u"cache-g3"_s));
        QTRY_VERIFY(shown(u"confirm-dialog-cancel"_s));
        click(shown(u"confirm-dialog-cancel"_s));
        QTRY_VERIFY(!shown(u"confirm-dialog-cancel"_s));
        // Closing the dialog with cancel must leave the finished download in the service, not just
        // the look of the button.
        QCOMPARE(m_rig->statusOf(u"g3"_s), EpisodeDownloadStatus::Done);

        click(item(u"cache-g3"_s));
        QTRY_VERIFY(shown(u"confirm-dialog-confirm"_s));
        click(shown(u"confirm-dialog-confirm"_s));
        QTRY_COMPARE(look(u"cache-g3"_s), u"none"_s);
        QVERIFY(!m_rig->statusOf(u"g3"_s));
    }

    // Each time the page is shown again its rows have their download buttons back.
    void rowButtonSurvivesThePageHiding()
    {
        QTRY_VERIFY(shown(u"ep-download-g4"_s));
        QQuickItem *page = item(u"row-page"_s);
        // Several rounds, because a button could come back once and be lost the next time.
        for (int round = 0; round < 3; ++round) {
            // Hides the parent alone; the row and its button get no call of their own and must
            // follow through the item tree.
            page->setVisible(false);
            QTRY_VERIFY(!shown(u"ep-download-g4"_s));
            page->setVisible(true);
            QTRY_VERIFY(shown(u"ep-download-g4"_s));
            // An item can count as visible and still have no width, which would leave nothing to
            // tap.
            QVERIFY(item(u"ep-download-g4"_s)->width() > 0);
        }
    }
    void takesNoSpaceWithoutDownloads()
    {
        // The window's buttons go first, so none of them is left using the service that is taken
        // out of the locator next.
        m_root.reset();
        ServiceLocator::instance().put<EpisodeDownloadService>(nullptr);
        // Same screens, but with no download service given; the disk reader stays, so the missing
        // service is what hides the button.
        m_screens->use({ .diskSpace = m_disk.get() });
        QQmlComponent component(m_engine.get());
        // Created without a window or an episode. The address is just the base for the inline
        // source; no file is read from it.
        component.setData(
            "import Merlowave\nEpisodeCacheButton { showId: \"s\" }", QUrl(u"qrc:/tests/Bare.qml"_s));
        std::unique_ptr<QObject> bare(component.create());
        QVERIFY2(bare, qPrintable(component.errorString()));
        auto *button = qobject_cast<QQuickItem *>(bare.get());
        QVERIFY(!button->isVisible());
        // A hidden item with an implicit width could still claim room in a parent that sizes by
        // it, so zero is checked apart from visibility.
        QCOMPARE(button->implicitWidth(), 0.0);
    }
};

// This main creates a GUI application, which the window and the mouse events need.
QTEST_MAIN(TestEpisodeCacheButtonQml)
#include "tst_episode_cache_button_qml.moc"
