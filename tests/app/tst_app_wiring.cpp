// The service graph's rows that reach the backend, against the fake backend: probe targets,
// the developer switches kept across a restart, queue sync, the audio relay and the notice of
// a failed load.
#include "app/app_binding.h"
#include "app/app_config.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/audio_proxy_service.h"
#include "services/auth/auth_controller.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/download/episode_download_service.h"
#include "services/logger/app_logger.h"
#include "services/net_state/net_state_service.h"
#include "services/queue/queue_sync_service.h"
#include "services/queue/queue_sync_wire.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// Test functions here share one shape: store the switches and register the backend's replies, call
// runGraph(), look the services up in the locator, then wait on what reached the backend. The
// order matters, because init() builds only the stores and the logger; the services under test
// exist once runGraph() has run.
class TestAppWiring : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::TempAppRoot> m_root;
    std::unique_ptr<FakeBackend> m_backend;
    // Parent of the store, the secret store and the logger, and also handed to the binding.
    // m_store and m_secrets are borrowed pointers that die with it in cleanup().
    QObject *m_owner = nullptr;
    KeyValueStore *m_store = nullptr;
    MemorySecretStore *m_secrets = nullptr;

    // Builds the graph over the current test's store. dependencies() is called for its effect on
    // the locator, so its result is dropped. The caller keeps the returned binding in a local,
    // which ends it before cleanup() deletes m_owner.
    std::unique_ptr<AppBinding> runGraph()
    {
        auto binding = std::make_unique<AppBinding>(m_store, nullptr, m_owner);
        binding->dependencies();
        return binding;
    }
    // Searches the backend's whole request log for an exact method and path. It tells that a
    // request came at some point, not how often or in what order.
    bool requested(const std::string &method, const std::string &path) const
    {
        for (const auto &r : m_backend->requests())
            if (r.method == method && r.path == path)
                return true;
        return false;
    }
    // Puts a made-up session straight into the registered controller; user u1 gets the token
    // token-u1. Call it after runGraph(), since the looked-up controller is used without a null
    // check.
    void signIn(const QString &user)
    {
        auto session = std::make_shared<AuthSession>();
        session->userId = user;
        session->accessToken = u"token-"_s + user;
        ServiceLocator::instance().find<AuthController>()->setSession(session);
    }

private Q_SLOTS:
    void initTestCase() { qputenv("MERLOWAVE_AUDIO_NULL", "1"); }
    void init()
    {
        ServiceLocator::instance().resetForTests();
        m_root = std::make_unique<TestSupport::TempAppRoot>();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        // Set after start() and before any graph is built, so the address belongs to this test's
        // own backend.
        qputenv("MERLOWAVE_API_URL", m_backend->baseUrl().toUtf8());
        m_owner = new QObject;
        m_store = new KeyValueStore(m_owner);
        m_store->open(m_root->path());
        m_secrets = new MemorySecretStore(m_owner);
        ServiceLocator::instance().put<KeyValueStore>(m_store);
        // Registered under the SecretStore interface, so a lookup by that type finds the in-memory
        // store, while m_secrets keeps the concrete type for tests that write to it.
        ServiceLocator::instance().put<SecretStore>(m_secrets);
        auto *logger = new AppLogger(false, m_owner);
        ServiceLocator::instance().put<AppLogger>(logger);
        logger->installAsLogSink();
    }
    void cleanup()
    {
        // The sink installed by init() belongs to the logger, which m_owner deletes below, so it
        // is cleared first. The locator is emptied before that delete for the same reason: it was
        // given raw pointers.
        Log::setSink({});
        ServiceLocator::instance().resetForTests();
        delete m_owner;
        m_backend->stop();
        m_backend.reset();
        qunsetenv("MERLOWAVE_API_URL");
        // The directory goes after the store that was opened in it.
        m_root.reset();
    }

    void probeTargetsComeFromTheBackend()
    {
        const std::string target = m_backend->baseUrl().toStdString() + "/probe-a";
        m_backend->on("GET", "/api/v1/podcast/net-probe",
            FakeBackend::Reply::envelope(
                QJsonObject { { "targets", QJsonArray { QString::fromStdString(target) } } }));
        m_backend->on("GET", "/probe-a", FakeBackend::Reply::text("ok"));
        auto binding = runGraph();
        auto *netState = ServiceLocator::instance().find<NetStateService>();
        // The path is named only in the target list above, so a request for it shows that the list
        // was fetched and used.
        QTRY_VERIFY_WITH_TIMEOUT(requested("GET", "/probe-a"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!netState->isRestricted(), 10000);
    }

    void developerSwitchesAndTokenSurviveARestart()
    {
        // Written before the graph is built, as an earlier run would have left them. The restart
        // is this order of steps, not a second process.
        m_store->setValue(DevModeService::queueSyncKey, true);
        m_store->setValue(DevModeService::audioProxyKey, true);
        m_store->setValue(DevModeService::chartStorefrontKey, u"cn"_s);
        m_secrets->write(DevModeService::debugTokenKey, u"tok-1"_s);
        auto binding = runGraph();
        auto *devMode = ServiceLocator::instance().find<DevModeService>();
        QVERIFY(devMode->queueSyncEnabled());
        QVERIFY(devMode->audioProxyEnabled());
        QCOMPARE(devMode->chartStorefront(), u"cn"_s);
        // The switches must be right as soon as the graph stands, but the token may arrive later
        // through the event loop, so it is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(devMode->hasDebugToken(), 10000);
    }

    void queueSyncExchangesWithTheBackend()
    {
        m_backend->on("POST", QueueSyncWire::path,
            FakeBackend::Reply::envelope(
                QJsonObject { { "records", QJsonArray {} }, { "next_since_ms", 5 }, { "has_more", false } }));
        m_store->setValue(DevModeService::queueSyncKey, true);
        auto binding = runGraph();
        auto *sync = ServiceLocator::instance().find<QueueSyncService>();
        // The spy is in place before the sign-in, so a run that ends quickly is still recorded.
        QSignalSpy finished(sync, &QueueSyncService::runFinished);
        signIn(u"u1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
        // The first run itself must report true; a later good run would not make up for it.
        QCOMPARE(finished.first().at(0).toBool(), true);
        QVERIFY(requested("POST", QueueSyncWire::path));
    }

    // With the relay on, the relayed address is what the engine loads; its failure shows the
    // notice with the episode's title.
    void failedLoadThroughTheRelayShowsTheNotice()
    {
        // No reply is registered for this path, and the test relies on that to make the load fail.
        const QString relayed = m_backend->baseUrl() + u"/missing.mp3"_s;
        m_backend->on("POST", "/api/v1/podcast/proxy-urls",
            FakeBackend::Reply::envelope(QJsonObject { { "items",
                QJsonArray { QJsonObject {
                    { "url", "https://feeds.example.org/e1.mp3" }, { "proxy_url", relayed } } } } }));
        m_store->setValue(DevModeService::audioProxyKey, true);
        auto binding = runGraph();
        auto &locator = ServiceLocator::instance();
        QCOMPARE(TestSupport::waitTask(
                     locator.find<AudioProxyService>()->resolve(u"https://feeds.example.org/e1.mp3"_s)),
            relayed);
        QVERIFY(requested("POST", "/api/v1/podcast/proxy-urls"));

        NoticeQueue::instance()->setAnimationMs(0);
        QSignalSpy shown(NoticeQueue::instance(), &NoticeQueue::shown);
        RssEpisode episode;
        episode.guid = u"g1"_s;
        episode.title = u"Episode One"_s;
        episode.audioUrl = u"https://feeds.example.org/e1.mp3"_s;
        TestSupport::awaitTask(
            locator.find<AudioPlayerService>()->playEpisode(episode, std::nullopt, u"s1"_s, u"Show"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
        // This request shows that the engine was given the relayed address and not the feed's own.
        QVERIFY(requested("GET", "/missing.mp3"));
        QCOMPARE(NoticeQueue::instance()->title(), u"Episode One"_s);
        // Without a localization service the notice carries the bare key, so the expected text
        // depends on whether an instance exists.
        QCOMPARE(NoticeQueue::instance()->message(),
            LocalizationService::instance() ? LocalizationService::instance()->tr(u"player.loadFailed"_s, {})
                                            : u"player.loadFailed"_s);
        // One backend call per address for the process.
        size_t relayCalls = 0;
        // Each comparison adds 0 or 1. Both resolve() and playEpisode() needed this address, so a
        // total of 1 means the first answer was used again.
        for (const auto &r : m_backend->requests())
            relayCalls += r.path == "/api/v1/podcast/proxy-urls";
        QCOMPARE(relayCalls, size_t(1));
    }

    // A finished download plays from its file: the audio address is not fetched again.
    void finishedDownloadPlaysFromDisk()
    {
        QByteArray wav;
        // Appends the lowest bytes of v, low byte first, as WAV wants them: le(8000, 4) gives 40
        // 1F 00 00.
        const auto le = [&wav](quint32 v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                wav.append(char((v >> (8 * i)) & 0xff));
        };
        const quint32 samples = 8000; // one second of silence, 8 kHz mono 16-bit
        wav.append("RIFF");
        // The RIFF size counts what follows this field: 36 bytes of headers plus 16000 of samples,
        // 16036 in a file of 16044.
        le(36 + samples * 2, 4);
        wav.append("WAVEfmt ");
        // In order: format block length 16, PCM, one channel, 8000 samples a second, 16000 bytes a
        // second, 2 bytes a frame, 16 bits a sample.
        le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
        wav.append("data");
        le(samples * 2, 4);
        wav.append(QByteArray(samples * 2, '\0'));
        const QString source = m_root->path() + u"/e1.wav"_s;
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size());
        // Closing flushes the buffered bytes, so the backend serves the complete file.
        f.close();
        m_backend->on("GET", "/e1.wav", FakeBackend::Reply::file(source.toStdString(), "audio/wav"));
        m_backend->on("GET", "/c1.jpg", FakeBackend::Reply::text("JPEG", 200, "image/jpeg"));

        auto binding = runGraph();
        auto &locator = ServiceLocator::instance();
        auto *downloads = locator.find<EpisodeDownloadService>();
        RssEpisode episode;
        episode.guid = u"g1"_s;
        episode.title = u"Episode One"_s;
        episode.audioUrl = m_backend->baseUrl() + u"/e1.wav"_s;
        episode.imageUrl = m_backend->baseUrl() + u"/c1.jpg"_s;
        QVERIFY(downloads->enqueue(episode, std::nullopt, u"s1"_s, u"Show"_s));
        QTRY_COMPARE_WITH_TIMEOUT(downloads->statusOf(u"s1"_s, u"g1"_s), EpisodeDownloadStatus::Done, 20000);
        QVERIFY(downloads->localCoverPath(u"s1"_s, u"g1"_s).has_value());
        // Counted once the download is done, so its own requests are included whatever their
        // number; playback must add none.
        const size_t fetched = m_backend->requestCount("GET", "/e1.wav");

        auto *player = locator.find<AudioPlayerService>();
        TestSupport::awaitTask(player->playEpisode(episode, std::nullopt, u"s1"_s, u"Show"_s));
        // Playback has to be under way before the counts are compared, or they would match simply
        // because nothing had started.
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 20000);
        QCOMPARE(m_backend->requestCount("GET", "/e1.wav"), fetched);
    }
};

QTEST_MAIN(TestAppWiring)
#include "tst_app_wiring.moc"
