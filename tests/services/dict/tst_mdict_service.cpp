/*
 * Runs MdictService on a temporary dictionary folder with a fake audio engine, so that no sound
 * device is needed. Rig writes a catalog with one bundle and gives the service a factory that
 * records the engines it creates. The playback tests start playAudio and stopAudio tasks and then
 * read from the recorded engine what was loaded and played. The catalog test builds a second
 * service on the same store, adds settings, and checks how a good and a broken catalog change the
 * observables and the selected source.
 */
#include "services/audio/audio_cache.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/storage/key_value_store.h"
#include "support/fake_audio_engine.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The MDict service's catalog observables and its sound player: sounds come out of the
// bundle's .mdd into a folder the player accepts, and a newer play or a stop drops an older one.
class TestMdictService : public QObject {
    Q_OBJECT

    struct Rig {
        // Declared first and so destroyed last, after the store and the service that work inside
        // it.
        QTemporaryDir tmp;
        QString root;
        std::unique_ptr<FileMdictStore> store;
        std::unique_ptr<MdictService> mdict;
        // The engines in the order the factory made them, kept for inspection. More than one entry
        // would mean that the player was not reused.
        QList<FakeAudioEngine *> players;
        // The second value is also the folder under root where the bundle's files lie, which is
        // why the constructor creates v1.
        MdictBundle bundle { u"b1"_s, u"v1"_s, u"One"_s, u"utf8-2.0.mdx"_s, { u"utf8-2.0.mdd"_s } };
        QString playable;

        Rig(bool withSound = true)
        {
            root = tmp.filePath(u"mdict"_s);
            // The .mdd is the one dictionary file put in place, as the sounds are read from it.
            QDir().mkpath(root + u"/v1"_s);
            if (withSound)
                QFile::copy(
                    TestSupport::testdata(u"mdict/whistooy/utf8-2.0.mdd"_s), root + u"/v1/utf8-2.0.mdd"_s);
            store = std::make_unique<FileMdictStore>(root);
            // Saved before the service is built, so the catalog is on disk when it is first read.
            store->save({ bundle });
            mdict = std::make_unique<MdictService>(store.get(), nullptr);
            playable = tmp.filePath(u"player-cache/mdict_sound"_s);
            // The factory captures this Rig, so the Rig must stay where it is for as long as the
            // service lives.
            mdict->setAudio({ [this]() -> AudioEngine * {
                                 auto *p = new FakeAudioEngine;
                                 players << p;
                                 return p;
                             },
                playable });
        }
    };

private Q_SLOTS:
    void soundsPlayFromTheirCopy_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("played");
        QTest::newRow("sound of the bundle") << u"sound://beep.wav"_s << true;
        QTest::newRow("backslash form") << u"sound://\\beep.wav"_s << true;
        QTest::newRow("not in the dictionary") << u"sound://none.mp3"_s << false;
        QTest::newRow("not a sound") << u"sound://file.txt"_s << false;
        QTest::newRow("climbs out of the bundle") << u"sound://../../secret.wav"_s << false;
        // Percent-decoding turns this into ../secret.wav, so a check of the raw text alone would
        // miss the climb.
        QTest::newRow("encoded climb") << u"sound://%2E%2E%2Fsecret.wav"_s << false;
    }
    void soundsPlayFromTheirCopy()
    {
        QFETCH(QString, reference);
        QFETCH(bool, played);
        Rig r;
        // A real file one level above the bundle's folder v1, where a single ../ would lead. A
        // refusal is therefore not just a file that couldn't be found.
        QFile secret(r.tmp.filePath(u"mdict/secret.wav"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("RIFF");
        secret.close();
        const bool ok = TestSupport::waitTask(r.mdict->playAudio(r.bundle, reference), 60'000);
        QCOMPARE(ok, played);
        if (!played) {
            // The engine may not have been created at all when the reference is turned down early,
            // so both outcomes count as silence.
            QVERIFY(r.players.isEmpty() || r.players.first()->count(u"play"_s) == 0);
            return;
        }
        QCOMPARE(r.players.size(), 1);
        FakeAudioEngine *p = r.players.first();
        QCOMPARE(p->loadedUrls.size(), 1);
        const QString file = QUrl(p->loadedUrls.first()).toLocalFile();
        // The engine gets the copy in the player's folder, not a path inside the dictionary.
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(r.playable).absoluteFilePath());
        QCOMPARE(QFileInfo(file).fileName(), u"current.wav"_s);
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.size(), 204); // the .mdd's beep
        QVERIFY(p->playing);
    }

    void newerPlayAndStopDropAnOlderOne()
    {
        Rig r;
        QVERIFY(TestSupport::waitTask(r.mdict->playAudio(r.bundle, u"sound://beep.wav"_s), 60'000));
        FakeAudioEngine *p = r.players.first();
        // The next load stays open, which holds the second play between loading and playing.
        p->holdLoads = true;
        auto older = TestSupport::startTask(r.mdict->playAudio(r.bundle, u"sound://beep.wav"_s));
        // Stopping before the load has begun would test a play that never reached the engine.
        QTRY_COMPARE(p->loadedUrls.size(), 2);
        auto stop = TestSupport::startTask(r.mdict->stopAudio());
        QTRY_VERIFY(stop->done);
        // Holding is switched off before the release, so that no later load gets stuck.
        p->holdLoads = false;
        p->releaseLoads();
        QTRY_VERIFY(older->done);
        QCOMPARE(older->value, std::optional<bool>(true)); // dropped, not missing
        QCOMPARE(p->count(u"play"_s), 1); // only the first one played
        QVERIFY(!p->playing);
        QCOMPARE(r.players.size(), 1); // one player for every sound

        TestSupport::waitTask(r.mdict->onClose());
        QVERIFY(p->disposed);
    }

    void reloadSetsTheObservables()
    {
        Rig r;
        KeyValueStore kv;
        QVERIFY(kv.open(r.tmp.path()));
        DictionarySettingsService settings(&kv, nullptr, nullptr);
        settings.onInit();
        // Selects a bundle that the catalog does not list, to see whether loading corrects it.
        settings.setMdict(u"gone"_s);
        MdictService mdict(r.store.get(), &settings);
        QSignalSpy loaded(&mdict, &MdictService::loadedChanged);
        QVERIFY(!mdict.loaded());
        mdict.onInit();
        QVERIFY(mdict.loaded());
        QVERIFY(!mdict.loadFailed());
        QCOMPARE(mdict.bundleCount(), 1);
        // One signal for the whole start-up, not one for each observable that changes.
        QCOMPARE(loaded.size(), 1);
        // The selection named no listed bundle: back to the default dictionary.
        QVERIFY(settings.source() != DictSource::Mdict);

        settings.setMdict(u"b1"_s);
        mdict.reload();
        QCOMPARE(settings.source(), DictSource::Mdict);

        // Breaks the catalog on disk after a good load, so the next reload has to fail and drop
        // the bundles it had.
        QFile catalog(r.root + u"/catalog.json"_s);
        QVERIFY(catalog.open(QIODevice::WriteOnly | QIODevice::Truncate));
        catalog.write("{ not json");
        catalog.close();
        mdict.reload();
        // Loaded means that an attempt has finished, even a failed one. loadFailed() tells the two
        // apart.
        QVERIFY(mdict.loaded());
        QVERIFY(mdict.loadFailed());
        QCOMPARE(mdict.bundleCount(), 0);
        QCOMPARE(settings.source(), DictSource::Mdict); // a failed load changes no selection
    }
};

QTEST_GUILESS_MAIN(TestMdictService)
#include "tst_mdict_service.moc"
