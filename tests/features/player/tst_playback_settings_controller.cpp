// The playback settings page's rules: copies read at opening, each value to its owner, the
// skip sheet's whole seconds and marks, and the option lists.
#include "features/player/playback_settings_controller.h"
#include "services/download/download_rig.h"
#include "services/queue/queue_rig.h"
#include "services/subtitle/subtitle_settings_service.h"

#include <QSignalSpy>

// Checks the controller behind the playback settings page against a real key-value store. The
// controller is given, in order, the store, the player, the subtitle service, the download service
// and the storage flag, and a null entry stands for a service that is absent. Speed, skip steps
// and the open mode are copied at construction, and setters pass new values to the player or the
// store. Subtitle mode and the cellular switch instead follow their service through its signals,
// so changes made elsewhere show at once.
class TestPlaybackSettingsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsCopiesWhenOpened()
    {
        Rig rig;
        rig.kv.setValue(QString::fromLatin1(PlaybackPreferences::speedKey), 1.5);
        rig.kv.setValue(QString::fromLatin1(PlaybackPreferences::skipBackKey), 3);
        rig.kv.setValue(QString::fromLatin1(PlaybackPreferences::openFullscreenKey), true);
        PlaybackSettingsController page({ &rig.kv, rig.player.get(), nullptr, nullptr, false });
        QCOMPARE(page.speedLabel(), u"1.5x"_s);
        QCOMPARE(page.skipBack(), 5); // a stored 3 reads as 5
        // Nothing is stored for the forward step, so this is its default.
        QCOMPARE(page.skipForward(), 30);
        QVERIFY(page.openFullscreen());
        // A change made elsewhere shows only when the page opens again.
        rig.kv.setValue(QString::fromLatin1(PlaybackPreferences::speedKey), 1.0);
        QCOMPARE(page.speedLabel(), u"1.5x"_s);
        // A second controller reads the store again. It has no services and a false storage flag,
        // so its optional rows report themselves unavailable.
        PlaybackSettingsController reopened({ &rig.kv, nullptr, nullptr, nullptr, false });
        QCOMPARE(reopened.speedLabel(), u"1x"_s);
        QVERIFY(!reopened.subtitleModeAvailable());
        QVERIFY(!reopened.cellularAvailable());
        QVERIFY(!reopened.storageAvailable());
    }

    void defaultSpeedIsStoredNotApplied()
    {
        Rig rig;
        rig.playShow(u"e1"_s);
        QTRY_VERIFY(rig.player->playing());
        PlaybackSettingsController page({ &rig.kv, rig.player.get(), nullptr, nullptr, false });
        page.setDefaultSpeed(1.47);
        QCOMPARE(page.speedLabel(), u"1.5x"_s);
        // The rounded value is what gets stored: 1.47 becomes 1.5 before the write, so label and
        // store agree.
        QCOMPARE(rig.kv.value(QString::fromLatin1(PlaybackPreferences::speedKey)).toDouble(), 1.5);
        QCOMPARE(rig.player->speed(), 1.0); // the playing episode keeps its speed
        // NaN cannot be rounded or clamped to a speed, so it is dropped and the last value stays.
        page.setDefaultSpeed(qQNaN());
        QCOMPARE(page.speedLabel(), u"1.5x"_s);
    }

    void skipStepsGoThroughThePlayer()
    {
        Rig rig;
        rig.kv.setValue(QString::fromLatin1(PlaybackPreferences::skipBackKey), 3);
        PlaybackSettingsController page({ &rig.kv, rig.player.get(), nullptr, nullptr, false });
        QCOMPARE(PlaybackSettingsController::clampSkip(page.skipBack()), 5); // the sheet opens at 5
        page.setSkipBack(7);
        QCOMPARE(page.skipBack(), 7);
        // The page shows the new step at once, while the player and the store may take it up
        // later; hence the waiting compares.
        QTRY_COMPARE(rig.player->skipBackSeconds(), 7);
        QTRY_COMPARE(rig.kv.value(QString::fromLatin1(PlaybackPreferences::skipBackKey)).toInt(), 7);
        // Steps are held between 5 and 60 seconds, so 90 is cut to 60 in the page and in the
        // player alike.
        page.setSkipForward(90);
        QCOMPARE(page.skipForward(), 60);
        QTRY_COMPARE(rig.player->skipForwardSeconds(), 60);
    }

    void skipStepsWithoutPlayerArePlainWrites()
    {
        Rig rig;
        PlaybackSettingsController page({ &rig.kv, nullptr, nullptr, nullptr, false });
        // With no player to hand the step to, the controller writes the store itself, and the
        // value can be read back without waiting.
        page.setSkipBack(12);
        page.setSkipForward(45);
        QCOMPARE(rig.kv.value(QString::fromLatin1(PlaybackPreferences::skipBackKey)).toInt(), 12);
        QCOMPARE(rig.kv.value(QString::fromLatin1(PlaybackPreferences::skipForwardKey)).toInt(), 45);
        QCOMPARE(page.skipForward(), 45);
    }

    void sliderSeconds_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("seconds");
        QTest::newRow("rounds down") << 7.4 << 7;
        QTest::newRow("rounds up") << 7.5 << 8;
        QTest::newRow("below the range") << 2.0 << 5;
        QTest::newRow("above the range") << 75.0 << 60;
        // Each comparison with NaN is false, so a plain clamp would let it through; it needs its
        // own answer, the lower bound.
        QTest::newRow("not a number") << qQNaN() << 5;
    }
    void sliderSeconds()
    {
        QFETCH(double, position);
        QFETCH(int, seconds);
        QCOMPARE(PlaybackSettingsController::sliderSeconds(position), seconds);
    }

    void tickMarksEveryFiveSeconds()
    {
        // The range from 5 to 60 seconds has 55 steps, and 330 / 55 gives 6 px for each.
        const double track = 330; // 6 px per second
        QStringList drawn;
        for (int i = 0; i <= 55; ++i)
            if (PlaybackSettingsController::tickDrawn(i * track / 55, track))
                drawn << QString::number(5 + i);
        // Ticks exist for each second, but only multiples of five are drawn: 5, 10 and so on up to
        // 60 make 12.
        QCOMPARE(drawn.size(), 12);
        QCOMPARE(drawn.first(), u"5"_s);
        QCOMPARE(drawn.last(), u"60"_s);
        QVERIFY(drawn.contains(u"35"_s));
        // Offsets round to the nearest tick; no track draws nothing.
        QVERIFY(PlaybackSettingsController::tickDrawn(5 * 6 + 2.9, track));
        // 33.1 / 6 is about 5.52 and rounds to step 6, which is 11 seconds and has no mark. The
        // 32.9 above gives 5.48, step 5, which is 10 seconds.
        QVERIFY(!PlaybackSettingsController::tickDrawn(5 * 6 + 3.1, track));
        QVERIFY(!PlaybackSettingsController::tickDrawn(0, 0));
    }

    void subtitleModeFollowsItsService()
    {
        Rig rig;
        SubtitleSettingsService subtitles(&rig.kv);
        PlaybackSettingsController page({ &rig.kv, nullptr, &subtitles, nullptr, false });
        QCOMPARE(page.subtitleMode(), u"bilingual"_s);
        QCOMPARE(page.subtitleModeLabelKey(), u"subtitle.mode.bilingual"_s);
        const QVariantList options = page.subtitleModeOptions();
        QStringList values;
        for (const QVariant &o : options)
            values << o.toMap().value(u"value"_s).toString();
        QCOMPARE(values, (QStringList { u"bilingual"_s, u"original"_s, u"translation"_s, u"off"_s }));
        // Nothing is stored yet, so the default mode, the first option, is the selected one.
        QVERIFY(options[0].toMap().value(u"selected"_s).toBool());

        QSignalSpy changed(&page, &PlaybackSettingsController::subtitleModeChanged);
        subtitles.setMode(SubtitleDisplayMode::Original); // elsewhere: the row follows
        QCOMPARE(changed.count(), 1);
        QCOMPARE(page.subtitleModeLabelKey(), u"subtitle.mode.original"_s);
        // The selected mode again writes nothing; an unknown value is ignored.
        page.setSubtitleMode(u"original"_s);
        page.setSubtitleMode(u"sideways"_s);
        // The count is still the one from the change made through the service, so neither call
        // above reached it as a change.
        QCOMPARE(changed.count(), 1);
        page.setSubtitleMode(u"off"_s);
        QCOMPARE(subtitles.mode(), SubtitleDisplayMode::Off);
    }

    void openModeOptions()
    {
        Rig rig;
        PlaybackSettingsController page({ &rig.kv, nullptr, nullptr, nullptr, false });
        QVariantList options = page.openModeOptions();
        QCOMPARE(options[0].toMap().value(u"label"_s).toString(), u"player.openMode.half"_s);
        QVERIFY(options[0].toMap().value(u"selected"_s).toBool());
        // The option's value is the flag itself: true means opening in full screen.
        QCOMPARE(options[1].toMap().value(u"value"_s), QVariant(true));
        page.setOpenFullscreen(true);
        QVERIFY(page.openFullscreen());
        QVERIFY(rig.kv.value(QString::fromLatin1(PlaybackPreferences::openFullscreenKey)).toBool());
        QVERIFY(page.openModeOptions()[1].toMap().value(u"selected"_s).toBool());
    }

    void cellularSwitchFollowsTheDownloads()
    {
        DownloadRig downloads;
        downloads.startService();
        Rig rig;
        // The last argument alone turns the storage row on; the cellular row depends on the
        // download service.
        PlaybackSettingsController page({ &rig.kv, nullptr, nullptr, downloads.service.get(), true });
        QVERIFY(page.cellularAvailable());
        QVERIFY(page.storageAvailable());
        QVERIFY(!page.cellularAllowed());
        QSignalSpy changed(&page, &PlaybackSettingsController::cellularAllowedChanged);
        downloads.service->setCellularAllowed(true); // the cache button's "don't ask again"
        QCOMPARE(changed.count(), 1);
        QVERIFY(page.cellularAllowed());
        page.setCellularAllowed(false);
        // The switch holds no copy of its own: turning it off on the page changes the download
        // service.
        QVERIFY(!downloads.service->cellularAllowed());
    }
};

QTEST_GUILESS_MAIN(TestPlaybackSettingsController)
#include "tst_playback_settings_controller.moc"
