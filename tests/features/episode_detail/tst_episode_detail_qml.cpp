// MERLOWAVE_TEST_NEEDS_X11
// The episode page in QML under real mouse events: the split handle of the full-screen layout,
// the section tabs moving the pager, the call to play, over the real player (scripted
// engine) and subtitle controller.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/player/player_expansion.h"
#include "models/episode_detail_arguments.h"
#include "qml_fixture.h"
#include "services/audio/playback_preferences.h"
#include "services/subtitle/subtitle_rig.h"
#include "shell/localization/localization_service.h"
#include "support/playback_screens_rig.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

class TestEpisodeDetailQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<PlaybackScreensRig> m_screens;
    std::unique_ptr<SubtitleRig::Rig> m_rig;
    std::unique_ptr<PlayerExpansion> m_expansion;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findItem(m_window->contentItem(), name);
    }
    QObject *controller() const { return m_root->property("controller").value<QObject *>(); }
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i)); }
    // A press, moves in steps of `step` px, and a release.
    void drag(QPoint from, QPoint to, int steps = 12, bool release = true)
    {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(m_window.get(), from + (to - from) * i / steps, 16);
        if (release)
            QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to, 16);
    }
    double storedSplit() const
    {
        PlaybackPreferences prefs(&m_rig->kv);
        return prefs.readSubtitleSplit();
    }

    // Plays `guid` of `show` and waits for its subtitles to settle.
    bool play(const QString &show, const QString &guid)
    {
        RssEpisode e {
            .guid = guid, .title = guid, .audioUrl = u"https://cdn.example.org/%1.mp3"_s.arg(guid)
        };
        TestSupport::waitTask(m_rig->player->playEpisode(e, std::nullopt, show, u"Show"_s));
        return QTest::qWaitFor([this] { return !m_rig->controller->loading(); }, 10'000);
    }

    void open(const QSize &size, EpisodeDetailArguments args)
    {
        m_app->metrics()->setSize(size);
        const QString shown
            = TestSupport::showInWindow(m_engine.get(), "import Merlowave\nEpisodeDetailPage {}",
                QUrl(u"qrc:/tests/EpisodeDetailFixture.qml"_s), size, m_window, m_root,
                [&](QQuickItem *root) { root->setProperty("argument", QVariant::fromValue(args)); });
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_screens = std::make_unique<PlaybackScreensRig>();
    }
    void init()
    {
        m_rig = std::make_unique<SubtitleRig::Rig>();
        QVERIFY(m_rig->start());
        m_rig->create();
        m_expansion = std::make_unique<PlayerExpansion>(&m_rig->kv);
        auto &locator = ServiceLocator::instance();
        locator.put<AudioPlayerService>(m_rig->player.get());
        locator.put<SubtitleController>(m_rig->controller.get());
        locator.put<PlayerExpansion>(m_expansion.get());
        m_screens->use({ .player = m_rig->player.get(),
            .subtitles = m_rig->controller.get(),
            .expansion = m_expansion.get() });
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
        if (m_rig->controller)
            QTRY_VERIFY_WITH_TIMEOUT(!m_rig->controller->loading(), 10'000);
        m_expansion.reset();
        m_rig.reset();
    }

    // The split follows the handle, stops at 55 % and 75 %, and is stored only on release.
    void splitDrag()
    {
        m_expansion->expand();
        open(QSize(1280, 800),
            EpisodeDetailArguments::forCatalogRow(
                RssEpisode {
                    .guid = u"g1"_s, .title = u"One"_s, .audioUrl = u"https://cdn.example.org/g1.mp3"_s },
                u"show1"_s, u"Show"_s));
        QTRY_VERIFY(item(u"episode-merged-fullscreen"_s));
        QVERIFY(item(u"notes-pane-title"_s));
        QVERIFY(!item(u"episode-section-tab-0"_s)); // no tabs, no shownote here
        QQuickItem *handle = item(u"episode-split-handle"_s);
        QVERIFY(handle);
        QQuickItem *subtitles = item(u"episode-subtitle-section"_s);
        const double available = subtitles->parentItem()->width() - handle->width();
        const double before = storedSplit();

        const QPoint start = centreOf(handle);
        const double widthBefore = subtitles->width();
        drag(start, start + QPoint(120, 0), 12, false);
        QTRY_VERIFY(subtitles->width() > widthBefore + 60); // follows the pointer
        QCOMPARE(storedSplit(), before); // mid-drag: nothing stored
        const QPoint farRight(m_window->width() - 4, start.y());
        QTest::mouseMove(m_window.get(), farRight, 16);
        QTRY_COMPARE(subtitles->width(), std::round(available * 0.75));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, farRight, 16);
        QTRY_COMPARE(storedSplit(), 0.75);

        drag(centreOf(handle), QPoint(4, centreOf(handle).y()));
        QTRY_COMPARE(subtitles->width(), std::round(available * 0.55));
        QTRY_COMPARE(storedSplit(), 0.55);
        // A restart reads the stored split.
        QCOMPARE(PlayerExpansion(&m_rig->kv).subtitleSplit(), 0.55);
    }

    // Docked at 800 px: a tab tap slides the pager to its section; the call to play on the
    // subtitle section plays this episode.
    void tabsAndPlay()
    {
        RssEpisode e { .guid = u"g1"_s,
            .title = u"One"_s,
            .audioUrl = u"https://cdn.example.org/g1.mp3"_s,
            .description = u"<p>Hello <a href=\"https://example.com\">link</a></p>"_s };
        m_rig->status.remove(u"fingerprint_url"_s); // no reference fetch outlives the test
        m_rig->serveStatus();
        open(QSize(800, 900), EpisodeDetailArguments::forCatalogRow(e, u"show1"_s, u"Show"_s));
        QTRY_VERIFY(item(u"episode-merged-page"_s));
        QVERIFY(!item(u"player-expand-toggle"_s));
        QCOMPARE(controller()->property("section").toInt(), 0);

        click(item(u"episode-section-tab-2"_s));
        QCOMPARE(controller()->property("section").toInt(), 2);
        QQuickItem *pager = item(u"episode-section-pager"_s);
        QTRY_COMPARE(pager->property("contentX").toReal(), 2 * pager->width());
        QTRY_VERIFY(item(u"episode-notes-section"_s));

        click(item(u"episode-section-tab-1"_s));
        QTRY_COMPARE(controller()->property("section").toInt(), 1);
        QTRY_COMPARE(pager->property("contentX").toReal(), pager->width());
        // A resize keeps the section in view.
        for (const double width : { 640.0, 800.0 }) {
            const double before = pager->width();
            m_root->setWidth(width);
            QTRY_VERIFY(pager->width() != before);
            QTRY_COMPARE(pager->property("contentX").toReal(), pager->width());
            QCOMPARE(controller()->property("section").toInt(), 1);
        }

        QQuickItem *cta = item(u"episode-subtitle-play-cta"_s);
        QTRY_VERIFY(cta && cta->isVisible());
        click(cta);
        QTRY_COMPARE(m_rig->player->nowPlayingGuid(), u"g1"_s);
        QTRY_VERIFY(item(u"subtitle-stage"_s));
        QTRY_VERIFY(!cta->isVisible());
    }

    // Inside the app's player keys: after a click on a section tab, Space and the arrows still
    // drive the player (Right does not move the pager to the next section).
    void playerKeysAfterATabClick()
    {
        m_rig->status.remove(u"fingerprint_url"_s);
        m_rig->serveStatus();
        QVERIFY(play(u"show1"_s, u"g1"_s));
        QTRY_VERIFY(m_rig->player->playing());
        m_rig->engine()->emitDuration(200'000);
        m_rig->engine()->emitPosition(60'000);
        const EpisodeDetailArguments args = EpisodeDetailArguments::forCatalogRow(
            RssEpisode {
                .guid = u"g1"_s, .title = u"One"_s, .audioUrl = u"https://cdn.example.org/g1.mp3"_s },
            u"show1"_s, u"Show"_s);
        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        const QString shown = TestSupport::showInWindow(m_engine.get(),
            "import QtQuick\nimport Merlowave\nPlaybackShortcuts { EpisodeDetailPage { anchors.fill: parent "
            "} }",
            QUrl(u"qrc:/tests/EpisodeDetailKeysFixture.qml"_s), size, m_window, m_root,
            [&](QQuickItem *root) {
                for (QQuickItem *child : root->findChildren<QQuickItem *>())
                    if (QByteArray(child->metaObject()->className()).startsWith("EpisodeDetailPage"))
                        child->setProperty("argument", QVariant::fromValue(args));
            });
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY(item(u"episode-merged-page"_s));
        QObject *page = nullptr;
        for (QQuickItem *child : m_root->findChildren<QQuickItem *>())
            if (QByteArray(child->metaObject()->className()).startsWith("EpisodeDetailPage"))
                page = child;
        QVERIFY(page);
        QObject *detail = page->property("controller").value<QObject *>();
        QVERIFY(detail);

        click(item(u"episode-section-tab-1"_s));
        QTRY_COMPARE(detail->property("section").toInt(), 1);
        QQuickItem *pager = item(u"episode-section-pager"_s);
        QTRY_COMPARE(pager->property("contentX").toReal(), pager->width());
        // The pager holding the focus (as the page's focus chain can leave it) would take Right
        // for its next page.
        pager->forceActiveFocus();
        QTRY_VERIFY(pager->hasActiveFocus());

        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_VERIFY(!m_rig->player->playing());
        const qsizetype seeks = m_rig->engine()->seeks.size();
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QTRY_COMPARE(m_rig->engine()->seeks.size(), seeks + 1);
        QTest::qWait(300);
        QCOMPARE(detail->property("section").toInt(), 1);
        QCOMPARE(pager->property("contentX").toReal(), pager->width());
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_VERIFY(m_rig->player->playing());
    }

    // The subtitle area holds the subtitle stage only while this episode (same show, same guid)
    // plays; otherwise the call to play, even while another episode plays. Both layouts.
    void subtitleAreaFollowsNowPlaying_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QString>("playingShow");
        QTest::addColumn<QString>("playingGuid");
        QTest::addColumn<bool>("stage");
        for (const bool expanded : { false, true }) {
            const char *layout = expanded ? "full screen" : "docked";
            QTest::addRow("%s, this episode", layout) << expanded << u"show1"_s << u"g1"_s << true;
            QTest::addRow("%s, another episode", layout) << expanded << u"show1"_s << u"g2"_s << false;
            QTest::addRow("%s, its guid in another show", layout)
                << expanded << u"show2"_s << u"g1"_s << false;
            QTest::addRow("%s, nothing playing", layout) << expanded << QString() << QString() << false;
        }
    }
    void subtitleAreaFollowsNowPlaying()
    {
        QFETCH(bool, expanded);
        QFETCH(QString, playingShow);
        QFETCH(QString, playingGuid);
        QFETCH(bool, stage);
        // 300 sentences over the audio's 1,500 s and no fingerprint: nothing waits for alignment
        // (and no reference fetch outlives the test).
        m_rig->status[u"transcript_audio_duration_ms"_s] = 1'500'000;
        m_rig->status.remove(u"fingerprint_url"_s);
        m_rig->serveStatus();
        m_rig->serveTranscript(SubtitleRig::transcript(300));
        if (expanded)
            m_expansion->expand();
        if (!playingGuid.isEmpty())
            QVERIFY(play(playingShow, playingGuid));
        RssEpisode e { .guid = u"g1"_s, .title = u"One"_s, .audioUrl = u"https://cdn.example.org/g1.mp3"_s };
        open(expanded ? QSize(1280, 800) : QSize(800, 900),
            EpisodeDetailArguments::forCatalogRow(e, u"show1"_s, u"Show"_s));
        QTRY_VERIFY(item(expanded ? u"episode-merged-fullscreen"_s : u"episode-merged-page"_s));
        if (!expanded) {
            click(item(u"episode-section-tab-1"_s));
            QQuickItem *pager = item(u"episode-section-pager"_s);
            QTRY_COMPARE(pager->property("contentX").toReal(), pager->width());
        }
        QQuickItem *section = item(u"episode-subtitle-section"_s);
        QVERIFY(section);
        QQuickItem *cta = TestSupport::findItem(section, u"episode-subtitle-play-cta"_s);
        QVERIFY(cta);
        if (!stage) {
            QVERIFY(!TestSupport::findItem(section, u"subtitle-stage"_s));
            QVERIFY(cta->isVisible());
            return;
        }
        QQuickItem *stageItem = TestSupport::findItem(section, u"subtitle-stage"_s);
        QVERIFY(stageItem);
        QVERIFY(!cta->isVisible());
        QCOMPARE(stageItem->size(), section->size());
        // The stage shows the list, which follows playback to sentence 80.
        m_rig->engine()->emitDuration(1'500'000);
        m_rig->at(400'500);
        QTRY_COMPARE(stageItem->property("view").toString(), u"list"_s);
        QTRY_VERIFY(TestSupport::findItem(stageItem, u"subtitle-row-80"_s));
        QTRY_VERIFY(TestSupport::findItem(stageItem, u"subtitle-row-80"_s)->property("current").toBool());
        if (!expanded) {
            // Behind the shownote the list is hidden and holds still; shown again, it catches up.
            QQuickItem *pager = item(u"episode-section-pager"_s);
            click(item(u"episode-section-tab-0"_s));
            QTRY_COMPARE(pager->property("contentX").toReal(), 0.0);
            QTRY_VERIFY(!section->isVisible());
            m_rig->at(600'500); // sentence 120
            QVERIFY(TestSupport::findItem(stageItem, u"subtitle-row-80"_s)->property("current").toBool());
            click(item(u"episode-section-tab-1"_s));
            QTRY_VERIFY(section->isVisible());
            QTRY_VERIFY(TestSupport::findItem(stageItem, u"subtitle-row-120"_s));
            QTRY_VERIFY(
                TestSupport::findItem(stageItem, u"subtitle-row-120"_s)->property("current").toBool());
        }
        // Another episode starts: the stage goes and the call to play comes back (an expanded
        // pane collapses, which makes the docked layout anew).
        QVERIFY(play(u"show1"_s, u"g2"_s));
        if (expanded)
            QTRY_VERIFY(item(u"episode-merged-page"_s));
        QTRY_VERIFY(!item(u"subtitle-stage"_s));
        // A docked layout made anew opens on its own section: the call shows on the subtitle tab
        // (a page out of the pager's view is hidden).
        QTRY_VERIFY(item(u"episode-section-tab-1"_s));
        click(item(u"episode-section-tab-1"_s));
        QTRY_VERIFY(
            item(u"episode-subtitle-play-cta"_s) && item(u"episode-subtitle-play-cta"_s)->isVisible());
    }
};

QTEST_MAIN(TestEpisodeDetailQml)
#include "tst_episode_detail_qml.moc"
