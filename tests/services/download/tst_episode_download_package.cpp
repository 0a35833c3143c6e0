/*
 * Checks the subtitle package kept beside a downloaded episode: transcript, translations,
 * fingerprint and corrections. Most tests start a fresh rig, script the status the server gives
 * for an episode, download it, and then compare the stored metadata and the files in the episode's
 * folder. Others go on to call the local-aware loaders, online and offline, to see when a saved
 * file wins over the server's address. Backfills run on after the call that starts them, so their
 * results are awaited with the QTRY macros.
 */
#include "download_rig.h"
#include "task_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::awaitTask;
using TestSupport::waitTask;

namespace {

// The same value as the rig's default show, so helpers called without a show mean the same episode
// as the statuses built here.
const QString show = u"show-1"_s;

// The backend's status and correction calls, scripted per episode.
struct FakeSubtitleBackend {
    // Makes both calls throw. They are coroutines, so the error surfaces when the returned task is
    // awaited.
    bool offline = false;
    QHash<QString, EpisodeTranscriptStatus> statuses; // by key; others answer "none"
    QList<SubtitleCorrection> corrections;
    int statusCalls = 0;

    // Answers each ref in the order asked. An episode without a scripted status gets "none", not a
    // gap in the list.
    QCoro::Task<QList<EpisodeTranscriptStatus>> fetch(QList<TranscriptRef> refs)
    {
        ++statusCalls;
        if (offline)
            throw std::runtime_error("offline");
        QList<EpisodeTranscriptStatus> out;
        for (const TranscriptRef &r : refs)
            out.append(statuses.value(r.key(), EpisodeTranscriptStatus::none(r.showId, r.rssGuid)));
        co_return out;
    }
    QCoro::Task<QList<SubtitleCorrection>> fetchCorrections(QString, QString)
    {
        if (offline)
            throw std::runtime_error("offline");
        QList<SubtitleCorrection> out = corrections; // co_return of a member would move it
        co_return out;
    }
};

// Two sentences, idx 0 and 1. The translation files below hold idx 0 alone, so tests look for the
// translated text on the first sentence.
const QByteArray transcriptJson = R"([{"idx":0,"start_ms":0,"end_ms":1000,"text":"Hello"},)"
                                  R"({"idx":1,"start_ms":1000,"end_ms":2000,"text":"world"}])";

// "zh3" gives [{"idx":0,"text":"zh3"}]. The text goes in unescaped, so pass plain words without
// quotes or backslashes.
QByteArray translationJson(const QString &text)
{
    return (u"[{\"idx\":0,\"text\":\""_s + text + u"\"}]"_s).toUtf8();
}

} // namespace

class TestEpisodeDownloadPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void languageCodes_data();
    void languageCodes();
    void savedWithTheDownload();
    void unusableBodiesAreNotSaved();
    void processingThenBackfill();
    void rankUpgrade_data();
    void rankUpgrade();
    void oneBackfillAtATime();
    void offlineStatusesComeFromThePackage();
    void onlineStatusPutsTheLocalFileFirst();
    void brokenLocalTranscriptFallsBackToTheServer();
    void localSentencesFallBackToARemoteTranslation();
    void correctionsFollowTheServerAndServeOffline();

private:
    std::unique_ptr<DownloadRig> m_rig;
    FakeSubtitleBackend m_api;

    // Gives each test its own rig and fake server state; assigning the new rig destroys the one of
    // the test before. The hooks are set before startService() because they are copied there.
    void startRig()
    {
        m_rig = std::make_unique<DownloadRig>();
        m_api = FakeSubtitleBackend {};
        m_rig->fetchStatuses = [this](QList<TranscriptRef> refs) { return m_api.fetch(std::move(refs)); };
        m_rig->fetchCorrections = [this](QString s, QString g) { return m_api.fetchCorrections(s, g); };
        m_rig->backend.on("GET", "/a.mp3", Reply::file(m_rig->makeSource(u"a"_s, 2000).toStdString()));
        m_rig->backend.on(
            "GET", "/t.json", Reply::text(transcriptJson.toStdString(), 200, "application/json"));
        // Each file holds its own name as the translated text, so a test can tell from the text
        // which source was used.
        for (const char *name : { "zh1", "zh2", "zh3", "ja1", "en2" })
            m_rig->backend.on("GET", std::string("/") + name + ".json",
                Reply::text(
                    translationJson(QString::fromLatin1(name)).toStdString(), 200, "application/json"));
        m_rig->backend.on("GET", "/fp.bin", Reply::text("ZUFPBYTES", 200, "application/octet-stream"));
        // Answers with status 200, so the status code alone does not show that this is no subtitle
        // file.
        m_rig->backend.on("GET", "/html", Reply::text("<html>maintenance</html>", 200, "text/html"));
        m_rig->startService();
    }

    // Builds a Ready status for an episode from pairs of language and (source, path) entries. The
    // languages keep the order given, while the sources within each are sorted best first.
    EpisodeTranscriptStatus ready(
        const QString &guid, const QList<QPair<QString, QList<QPair<qint64, QString>>>> &langs) const
    {
        EpisodeTranscriptStatus s;
        s.showId = show;
        s.rssGuid = guid;
        s.status = TranscriptStatus::Ready;
        s.episodeId = u"ep-"_s + guid;
        s.transcriptUrl = m_rig->url(u"/t.json"_s);
        s.transcriptAudioDurationMs = 61'000;
        s.daiState = ShowDaiState::No;
        QList<QPair<QString, QList<TranslationSourceUrl>>> map;
        for (const auto &[lang, sources] : langs) {
            QList<TranslationSourceUrl> list;
            for (const auto &[source, path] : sources)
                list.append({ source, m_rig->url(path) });
            // A lower rank is better: sources 1, 2 and 3 come out as 3, 1, 2. The sort is stable,
            // so entries of equal rank keep the order in which they were given.
            std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
                return TranslationSourceUrl::rankOf(a.source) < TranslationSourceUrl::rankOf(b.source);
            });
            map.append({ lang, list });
        }
        // Without languages the field keeps its default instead of being set to an empty list.
        if (!map.isEmpty())
            s.translations = map;
        return s;
    }

    // Downloads guid with its package from `status` (or none: no transcript yet).
    void download(const QString &guid, const std::optional<EpisodeTranscriptStatus> &status)
    {
        // Scripted before the episode is enqueued, so that the answer is in place when the service
        // asks for the status.
        if (status)
            m_api.statuses.insert(EpisodeDownloadService::keyOf(show, guid), *status);
        QVERIFY(m_rig->enqueue(guid, m_rig->url(u"/a.mp3"_s)));
        // Callers look at the package as soon as this returns, so they rely on Done being reported
        // after the package is saved.
        QTRY_COMPARE(m_rig->statusOf(guid), EpisodeDownloadStatus::Done);
    }

    // Reads the row from the store, not the service's memory. Both a missing row and a row without
    // a package give nullopt.
    std::optional<SubtitleCacheMeta> metaOf(const QString &guid) const
    {
        for (const auto &r : m_rig->store->all())
            if (r.rssGuid == guid)
                return r.subtitleMeta;
        return std::nullopt;
    }

    // A done download from an earlier build whose package is given by hand.
    void seedDone(const QString &guid, const SubtitleCacheMeta &meta, const QHash<QString, QByteArray> &files)
    {
        EpisodeDownloadRecord r;
        r.showId = show;
        r.rssGuid = guid;
        r.title = guid;
        r.audioUrl = m_rig->url(u"/a.mp3"_s);
        r.audioPath = EpisodeDownloadService::episodeDirName(show, guid) + u"/audio.mp3"_s;
        r.done = true;
        // Matches the single byte written as the audio file below.
        r.audioBytes = 1;
        r.subtitleMeta = meta;
        r.createdAt = m_rig->clock.now();
        r.updatedAt = r.createdAt;
        // The row and the files are put in place behind the running service's back; the restart at
        // the end makes a new service load them.
        m_rig->store->upsert(r);
        QVERIFY(DownloadRig::writeFile(m_rig->folderOf(guid) + u"/audio.mp3"_s, "a"));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(DownloadRig::writeFile(m_rig->folderOf(guid) + u'/' + it.key(), it.value()));
        m_rig->restart();
    }

    // Plain files sorted by name, so expected lists must be written in that order. A missing
    // folder gives an empty list.
    QStringList filesOf(const QString &guid) const
    {
        return QDir(m_rig->folderOf(guid)).entryList(QDir::Files, QDir::Name);
    }
};

// The second column holds for two functions at once: a code that is refused must give no
// translation file name either.
void TestEpisodeDownloadPackage::languageCodes_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("safe");
    QTest::newRow("zh") << u"zh"_s << true;
    QTest::newRow("zh-Hans") << u"zh-Hans"_s << true;
    QTest::newRow("pt-BR") << u"pt-BR"_s << true;
    QTest::newRow("parent") << u"../x"_s << false;
    QTest::newRow("dot dot") << u".."_s << false;
    QTest::newRow("slash") << u"zh/a"_s << false;
    QTest::newRow("backslash") << u"zh\\a"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("trailing hyphen") << u"zh-"_s << false;
    // The _s literal knows its length, so the string really keeps the NUL as its third character.
    QTest::newRow("nul") << u"zh\u0000"_s << false;
    // "$" alone matches before a final newline: the whole code must match.
    QTest::newRow("final newline") << u"zh\n"_s << false;
    QTest::newRow("newline inside") << u"zh\nfr"_s << false;
    QTest::newRow("final carriage return") << u"zh\r"_s << false;
}

void TestEpisodeDownloadPackage::languageCodes()
{
    QFETCH(QString, lang);
    QFETCH(bool, safe);
    QCOMPARE(EpisodeDownloadService::isSafeLanguageCode(lang), safe);
    QCOMPARE(EpisodeDownloadService::translationFileName(lang, 3).has_value(), safe);
    if (safe) {
        // Read only for safe codes, since the optional is empty otherwise. "zh" with source 3
        // gives "translation.3.zh.json".
        QCOMPARE(
            *EpisodeDownloadService::translationFileName(lang, 3), u"translation.3."_s + lang + u".json"_s);
        // Without a source the number is left out, as in "translation.zh.json", the name of a
        // legacy file.
        QCOMPARE(*EpisodeDownloadService::translationFileName(lang, std::nullopt),
            u"translation."_s + lang + u".json"_s);
    }
}

void TestEpisodeDownloadPackage::savedWithTheDownload()
{
    startRig();
    // Three cases in one status: zh with two sources to choose from, ja with one, and a language
    // code that must not be used in a file name.
    EpisodeTranscriptStatus status = ready(u"g1"_s,
        { { u"zh"_s, { { 2, u"/zh2.json"_s }, { 3, u"/zh3.json"_s } } },
            { u"ja"_s, { { 1, u"/ja1.json"_s } } }, { u"../x"_s, { { 3, u"/zh3.json"_s } } } });
    status.fingerprintUrl = m_rig->url(u"/fp.bin"_s);
    SubtitleCorrection c;
    c.scope = SubtitleCorrectionScope::Episode;
    c.segIdx = 4;
    c.lang = u"origin"_s;
    c.source = 0;
    c.k = u"wrold"_s;
    c.v = u"world"_s;
    m_api.corrections = { c };
    download(u"g1"_s, status);

    const auto meta = metaOf(u"g1"_s);
    QVERIFY(meta);
    QCOMPARE(meta->episodeId, std::optional<QString>(u"ep-g1"_s));
    QCOMPARE(meta->transcriptAudioDurationMs, 61'000);
    QCOMPARE(meta->translations, (QStringList { u"zh"_s, u"ja"_s }));
    // zh was offered as 2 and 3 and is kept as 3; ja has nothing better than 1. The refused code
    // appears in neither the list nor the map.
    QCOMPARE(meta->translationSources, (QMap<QString, qint64> { { u"zh"_s, 3 }, { u"ja"_s, 1 } }));
    QVERIFY(meta->fingerprint);
    // The exact list also shows that no partial or temporary file stays behind.
    QCOMPARE(filesOf(u"g1"_s),
        (QStringList { u"audio.mp3"_s, u"corrections.json"_s, u"fingerprint.bin"_s, u"transcript.json"_s,
            u"translation.1.ja.json"_s, u"translation.3.zh.json"_s }));
    const QString folder = m_rig->folderOf(u"g1"_s);
    QCOMPARE(DownloadRig::readAll(folder + u"/transcript.json"_s), transcriptJson);
    QCOMPARE(DownloadRig::readAll(folder + u"/translation.3.zh.json"_s), translationJson(u"zh3"_s));
    QCOMPARE(DownloadRig::readAll(folder + u"/fingerprint.bin"_s), QByteArray("ZUFPBYTES"));
    // Compared byte for byte, so field order and the written default "mine_pending":false are part
    // of what is checked.
    QCOMPARE(DownloadRig::readAll(folder + u"/corrections.json"_s),
        QByteArray(
            R"([{"scope":"episode","seg_idx":4,"lang":"origin","source":0,"k":"wrold","v":"world","mine_pending":false}])"));
    // Only the best zh source was fetched, and "../x" never became a path.
    QCOMPARE(m_rig->backend.requestCount("GET", "/zh2.json"), size_t(0));
    QVERIFY(!QFileInfo::exists(m_rig->root() + u"/x.json"_s));
    // The one entry is the episode's own folder, so nothing was written next to it.
    QCOMPARE(QDir(m_rig->root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
}

void TestEpisodeDownloadPackage::unusableBodiesAreNotSaved()
{
    startRig();
    // Source 3 ranks first but leads to the error page, so the usable source 2 is reached only if
    // the service moves on after a bad body.
    EpisodeTranscriptStatus status
        = ready(u"g1"_s, { { u"en"_s, { { 3, u"/html"_s }, { 2, u"/en2.json"_s } } } });
    status.transcriptUrl = m_rig->url(u"/html"_s);
    download(u"g1"_s, status);
    // An error page is no transcript: nothing is listed, so the backfill will fetch it.
    QCOMPARE(metaOf(u"g1"_s), std::nullopt);
    QVERIFY(!QFileInfo::exists(m_rig->folderOf(u"g1"_s) + u"/transcript.json"_s));

    status.transcriptUrl = m_rig->url(u"/t.json"_s);
    // True means a backfill was started, not that it is finished, so the metadata is awaited on
    // the next line.
    QVERIFY(m_rig->service->maybeBackfillSubtitles(status));
    QTRY_VERIFY(metaOf(u"g1"_s).has_value());
    // The translation that is an error page gives way to the next source.
    QCOMPARE(metaOf(u"g1"_s)->translationSources, (QMap<QString, qint64> { { u"en"_s, 2 } }));
    // The corrections file is there even though the server has no corrections; an empty list is
    // saved too.
    QCOMPARE(filesOf(u"g1"_s),
        (QStringList {
            u"audio.mp3"_s, u"corrections.json"_s, u"transcript.json"_s, u"translation.2.en.json"_s }));
}

void TestEpisodeDownloadPackage::processingThenBackfill()
{
    startRig();
    EpisodeTranscriptStatus processing = EpisodeTranscriptStatus::none(show, u"g1"_s);
    processing.status = TranscriptStatus::Processing;
    download(u"g1"_s, processing);
    QCOMPARE(metaOf(u"g1"_s), std::nullopt);
    QVERIFY(!QFileInfo::exists(m_rig->folderOf(u"g1"_s) + u"/transcript.json"_s));
    // A status that is still processing has nothing to fetch, so no backfill starts even though
    // the episode is downloaded.
    QVERIFY(!m_rig->service->maybeBackfillSubtitles(processing));
    // Not downloaded: nothing to fill.
    QVERIFY(!m_rig->service->maybeBackfillSubtitles(ready(u"other"_s, {})));

    // Read once the download is done, so the rise checked below comes with the backfill.
    const int before = m_rig->service->revision();
    QVERIFY(
        m_rig->service->maybeBackfillSubtitles(ready(u"g1"_s, { { u"zh"_s, { { 1, u"/zh1.json"_s } } } })));
    QTRY_VERIFY(metaOf(u"g1"_s).has_value());
    QVERIFY(m_rig->service->revision() > before);
    QCOMPARE(metaOf(u"g1"_s)->translationSources.value(u"zh"_s), 1);
    QCOMPARE(DownloadRig::readAll(m_rig->folderOf(u"g1"_s) + u"/transcript.json"_s), transcriptJson);
}

// The rows fix the order of sources as 3, then 1, then 2; a bigger number is not always better. A
// backfill starts when an offered source ranks strictly above the saved one.
void TestEpisodeDownloadPackage::rankUpgrade_data()
{
    QTest::addColumn<qint64>("saved"); // 0: a legacy file without a source
    QTest::addColumn<QList<qint64>>("offered");
    QTest::addColumn<bool>("backfills");
    QTest::addColumn<QStringList>("translationFiles");
    QTest::addColumn<qint64>("source");

    QTest::newRow("3 beats 2") << qint64(2) << QList<qint64> { 3, 2 } << true
                               << QStringList { u"translation.3.zh.json"_s } << qint64(3);
    QTest::newRow("1 beats 2") << qint64(2) << QList<qint64> { 2, 1 } << true
                               << QStringList { u"translation.1.zh.json"_s } << qint64(1);
    // An equal rank is no reason to fetch: the saved file stays and no request goes out.
    QTest::newRow("2 is not better than 2") << qint64(2) << QList<qint64> { 2 } << false
                                            << QStringList { u"translation.2.zh.json"_s } << qint64(2);
    // A file without a source ranks as 1, so neither 1 nor 2 improves on it and it keeps its old
    // name. The status still reports it as source 1.
    QTest::newRow("legacy counts as 1") << qint64(0) << QList<qint64> { 1, 2 } << false
                                        << QStringList { u"translation.zh.json"_s } << qint64(1);
    QTest::newRow("3 replaces legacy") << qint64(0) << QList<qint64> { 3 } << true
                                       << QStringList { u"translation.3.zh.json"_s } << qint64(3);
}

void TestEpisodeDownloadPackage::rankUpgrade()
{
    QFETCH(qint64, saved);
    QFETCH(QList<qint64>, offered);
    QFETCH(bool, backfills);
    QFETCH(QStringList, translationFiles);
    QFETCH(qint64, source);
    startRig();
    SubtitleCacheMeta meta;
    meta.translations = { u"zh"_s };
    // Zero leaves the map without an entry for zh, which is how a legacy package looks.
    if (saved)
        meta.translationSources.insert(u"zh"_s, saved);
    const QString savedName = *EpisodeDownloadService::translationFileName(
        u"zh"_s, saved ? std::optional<qint64>(saved) : std::nullopt);
    // The files are seeded, not downloaded, so the backend has seen no request when the backfill
    // is tried.
    seedDone(u"g1"_s, meta,
        { { u"transcript.json"_s, transcriptJson }, { savedName, translationJson(u"old"_s) } });

    QList<QPair<qint64, QString>> sources;
    for (qint64 s : offered)
        sources.append({ s, u"/zh%1.json"_s.arg(s) });
    const EpisodeTranscriptStatus status = ready(u"g1"_s, { { u"zh"_s, sources } });
    // Scripted on the server as well, because the status call at the end asks it.
    m_api.statuses.insert(status.ref().key(), status);
    QCOMPARE(m_rig->service->maybeBackfillSubtitles(status), backfills);
    // The default of 1 stands for a legacy entry without a source. For "3 replaces legacy" the
    // value therefore reads 1 until the backfill stores 3.
    if (backfills)
        QTRY_COMPARE(metaOf(u"g1"_s)->translationSources.value(u"zh"_s, 1), source);
    else
        QCOMPARE(m_rig->backend.requestCount(), size_t(0));
    // Exactly one translation file may remain: for "3 beats 2" the new file is there and
    // "translation.2.zh.json" is gone.
    QCOMPARE(filesOf(u"g1"_s).filter(u"translation."_s), translationFiles);
    QCOMPARE(metaOf(u"g1"_s)->translations, QStringList { u"zh"_s });
    // The record read back is what the service serves.
    const auto local = waitTask(m_rig->service->fetchStatusesLocalAware({ { show, u"g1"_s } }));
    // The best source must come first and point to the saved file, under the name that carries its
    // own source number or, for legacy, none.
    QCOMPARE(local.first().translationSourcesOf(u"zh"_s).first(),
        (TranslationSourceUrl { source, m_rig->folderOf(u"g1"_s) + u'/' + translationFiles.first() }));
}

void TestEpisodeDownloadPackage::oneBackfillAtATime()
{
    startRig();
    // Takes the place of the normal transcript route, so the first backfill hangs until it is
    // released and the second call meets it while it runs.
    m_rig->backend.on("GET", "/t.json",
        Reply::text(transcriptJson.toStdString(), 200, "application/json")
            .withFault(FakeBackend::Fault::Stall));
    // No status is scripted, so the episode is downloaded without a package and both backfill
    // calls below have something to fetch.
    download(u"g1"_s, std::nullopt);
    const EpisodeTranscriptStatus status = ready(u"g1"_s, {});
    QVERIFY(m_rig->service->maybeBackfillSubtitles(status));
    QVERIFY(!m_rig->service->maybeBackfillSubtitles(status));
    // Waits until the request is really held; releasing earlier could find nothing to let go.
    QTRY_COMPARE(m_rig->backend.stalledCount(), 1);
    m_rig->backend.releaseStalled();
    QTRY_VERIFY(metaOf(u"g1"_s).has_value());
    // A single request shows that the refused call was dropped and not queued for later.
    QCOMPARE(m_rig->backend.requestCount("GET", "/t.json"), size_t(1));
}

void TestEpisodeDownloadPackage::offlineStatusesComeFromThePackage()
{
    startRig();
    EpisodeTranscriptStatus status = ready(u"g1"_s, { { u"zh"_s, { { 3, u"/zh3.json"_s } } } });
    status.fingerprintUrl = m_rig->url(u"/fp.bin"_s);
    // Set to Yes so that the Unknown expected below cannot be the server's value carried over.
    status.daiState = ShowDaiState::Yes;
    download(u"g1"_s, status);

    // The next start has no network.
    m_api.offline = true;
    // With the routes and the request log both cleared, the count of zero checked later shows that
    // everything came from disk.
    m_rig->backend.clearRoutes();
    m_rig->backend.clearRequests();
    m_rig->restart();
    // The ref without a download comes first: offline it is left out of the answer, so one status
    // comes back for two refs and results must be matched by ref, not by position.
    const QList<TranscriptRef> refs { { show, u"not-downloaded"_s }, { show, u"g1"_s } };
    const QList<EpisodeTranscriptStatus> local = waitTask(m_rig->service->fetchStatusesLocalAware(refs));
    QCOMPARE(local.size(), 1);
    const EpisodeTranscriptStatus &s = local.first();
    const QString folder = m_rig->folderOf(u"g1"_s);
    QCOMPARE(s.ref(), refs.at(1));
    QCOMPARE(s.status, TranscriptStatus::Ready);
    QCOMPARE(s.episodeId, std::optional<QString>(u"ep-g1"_s));
    QCOMPARE(s.transcriptUrl, std::optional<QString>(folder + u"/transcript.json"_s));
    QCOMPARE(s.translationSourcesOf(u"zh"_s),
        (QList<TranslationSourceUrl> { { 3, folder + u"/translation.3.zh.json"_s } }));
    QCOMPARE(s.fingerprintUrl, std::optional<QString>(folder + u"/fingerprint.bin"_s));
    QCOMPARE(s.transcriptAudioDurationMs, 61'000);
    // The server said Yes, but a status with a local package reports Unknown.
    QCOMPARE(s.daiState, ShowDaiState::Unknown);

    // The subtitle controller then loads the saved files.
    const LoadedSubtitles loaded = waitTask(m_rig->service->loadSentencesLocalAware(
        *s.transcriptUrl, s.translationCandidates(u"zh"_s).value(0), {}));
    QCOMPARE(loaded.sentences.size(), 2);
    QCOMPARE(loaded.sentences.first().translation, std::optional<QString>(u"zh3"_s));
    QCOMPARE(loaded.translationUrl, std::optional<QString>(folder + u"/translation.3.zh.json"_s));
    QCOMPARE(waitTask(m_rig->service->loadFingerprintLocalAware(*s.fingerprintUrl)),
        std::optional<QByteArray>("ZUFPBYTES"));
    QCOMPARE(m_rig->backend.requestCount(), size_t(0));

    // With no package among the refs the caller gets the call's error.
    const auto none = awaitTask(m_rig->service->fetchStatusesLocalAware({ refs.first() }));
    QVERIFY(none.error);
}

void TestEpisodeDownloadPackage::onlineStatusPutsTheLocalFileFirst()
{
    startRig();
    download(u"g1"_s, ready(u"g1"_s, { { u"zh"_s, { { 3, u"/zh3.json"_s } } } }));
    const QString folder = m_rig->folderOf(u"g1"_s);

    // Mixes what is saved with what is not: zh 3 is on disk, while zh 2, ja and the fingerprint
    // exist only on the server. The zero duration shows whether the saved 61,000 ms wins.
    EpisodeTranscriptStatus server = ready(u"g1"_s,
        { { u"zh"_s, { { 3, u"/zh3.json"_s }, { 2, u"/zh2.json"_s } } },
            { u"ja"_s, { { 1, u"/ja1.json"_s } } } });
    server.transcriptAudioDurationMs = 0;
    server.fingerprintUrl = m_rig->url(u"/fp-server.bin"_s);
    server.daiState = ShowDaiState::Yes;
    EpisodeTranscriptStatus processing = EpisodeTranscriptStatus::none(show, u"g1"_s);
    processing.status = TranscriptStatus::Processing;
    const EpisodeTranscriptStatus elsewhere = ready(u"other"_s, {});
    m_api.statuses.insert(server.ref().key(), server);
    m_api.statuses.insert(elsewhere.ref().key(), elsewhere);

    const auto out
        = waitTask(m_rig->service->fetchStatusesLocalAware({ { show, u"g1"_s }, { show, u"other"_s } }));
    QCOMPARE(out.size(), 2);
    const EpisodeTranscriptStatus &s = out.first();
    QCOMPARE(s.transcriptUrl, std::optional<QString>(folder + u"/transcript.json"_s));
    // The local path replaces the server's address for the same source 3, and source 2 stays
    // remote as the next choice.
    QCOMPARE(s.translationSourcesOf(u"zh"_s),
        (QList<TranslationSourceUrl> {
            { 3, folder + u"/translation.3.zh.json"_s }, { 2, m_rig->url(u"/zh2.json"_s) } }));
    QCOMPARE(
        s.translationSourcesOf(u"ja"_s), (QList<TranslationSourceUrl> { { 1, m_rig->url(u"/ja1.json"_s) } }));
    QCOMPARE(s.translationCandidates(u"zh"_s).first(), folder + u"/translation.3.zh.json"_s);
    QCOMPARE(s.fingerprintUrl, server.fingerprintUrl); // none was saved
    QCOMPARE(s.transcriptAudioDurationMs, 61'000);
    QCOMPARE(s.daiState, ShowDaiState::Unknown);
    // An episode without a download passes through exactly as the server sent it.
    QCOMPARE(out.at(1), elsewhere);

    // ja was never saved: the status starts a backfill that brings it.
    QTRY_COMPARE(metaOf(u"g1"_s)->translations, (QStringList { u"zh"_s, u"ja"_s }));

    // A server answer of Processing is returned as it stands, even though a complete package is on
    // disk.
    m_api.statuses.insert(server.ref().key(), processing);
    QCOMPARE(waitTask(m_rig->service->fetchStatusesLocalAware({ { show, u"g1"_s } })).first(), processing);
}

void TestEpisodeDownloadPackage::brokenLocalTranscriptFallsBackToTheServer()
{
    startRig();
    const EpisodeTranscriptStatus server = ready(u"g1"_s, { { u"zh"_s, { { 3, u"/zh3.json"_s } } } });
    download(u"g1"_s, server);
    const QString transcript = m_rig->folderOf(u"g1"_s) + u"/transcript.json"_s;
    // The file still exists but no longer parses, so existence alone must not be enough to serve
    // it.
    QVERIFY(DownloadRig::writeFile(transcript, "[{\"idx\":0,\"sta")); // cut by a full disk

    const auto out = waitTask(m_rig->service->fetchStatusesLocalAware({ server.ref() }));
    // The server's address is kept, so playback has a usable transcript before the repair is done.
    QCOMPARE(out.first().transcriptUrl, server.transcriptUrl);
    // ...and the package is fetched again.
    QTRY_COMPARE(DownloadRig::readAll(transcript), transcriptJson);
}

void TestEpisodeDownloadPackage::localSentencesFallBackToARemoteTranslation()
{
    startRig();
    // Downloaded without translations, so the only translation file in the folder is the broken
    // one written below.
    download(u"g1"_s, ready(u"g1"_s, {}));
    const QString folder = m_rig->folderOf(u"g1"_s);
    QVERIFY(DownloadRig::writeFile(folder + u"/translation.3.zh.json"_s, "not json"));
    // The choices are tried in order: source 3 does not parse, source 1 does not exist, and the
    // remote zh2 is the first that works. The local transcript is kept throughout, and
    // translationUrl names the choice that was used.
    const LoadedSubtitles loaded = waitTask(m_rig->service->loadSentencesLocalAware(
        folder + u"/transcript.json"_s, folder + u"/translation.3.zh.json"_s,
        { folder + u"/translation.1.zh.json"_s, m_rig->url(u"/zh2.json"_s) }));
    QCOMPARE(loaded.sentences.size(), 2);
    QCOMPARE(loaded.sentences.first().translation, std::optional<QString>(u"zh2"_s));
    QCOMPARE(loaded.translationUrl, std::optional<QString>(m_rig->url(u"/zh2.json"_s)));

    // A path outside the downloads folder is not read as a local file.
    const QString outside = m_rig->dir.path() + u"/t.json"_s;
    QVERIFY(DownloadRig::writeFile(outside, transcriptJson));
    // The two loaders refuse differently: sentences end in an error, while a fingerprint comes
    // back as nullopt.
    QVERIFY(awaitTask(m_rig->service->loadSentencesLocalAware(outside, std::nullopt, {})).error);
    QCOMPARE(waitTask(m_rig->service->loadFingerprintLocalAware(outside)), std::nullopt);
}

void TestEpisodeDownloadPackage::correctionsFollowTheServerAndServeOffline()
{
    startRig();
    download(u"g1"_s, ready(u"g1"_s, {}));
    const QString file = m_rig->folderOf(u"g1"_s) + u"/corrections.json"_s;
    // Saved with the download itself. An empty list is written as "[]", so the file exists from
    // the start.
    QCOMPARE(DownloadRig::readAll(file), QByteArray("[]"));

    // The scope and the segment index keep their defaults, which the file below shows as
    // "sentence" and 0.
    SubtitleCorrection c;
    c.lang = u"zh"_s;
    c.source = 3;
    c.k = u"a"_s;
    c.v = u"b"_s;
    c.minePending = true;
    m_api.corrections = { c };
    // An online load returns the server's list and also rewrites the saved file, which the next
    // check reads.
    QCOMPARE(waitTask(m_rig->service->loadCorrectionsLocalAware(show, u"g1"_s)), m_api.corrections);
    QCOMPARE(DownloadRig::readAll(file),
        QByteArray(
            R"([{"scope":"sentence","seg_idx":0,"lang":"zh","source":3,"k":"a","v":"b","mine_pending":true}])"));

    m_api.offline = true;
    // The server call now throws, so the list comes from the file; equality shows that the fields
    // survive being written and read back.
    QCOMPARE(waitTask(m_rig->service->loadCorrectionsLocalAware(show, u"g1"_s)), m_api.corrections);
    QVERIFY(DownloadRig::writeFile(file, "{broken"));
    // For a downloaded episode a broken file counts as having no corrections. Without a download
    // there is no file to fall back on, and the network error is passed on instead.
    QCOMPARE(waitTask(m_rig->service->loadCorrectionsLocalAware(show, u"g1"_s)), QList<SubtitleCorrection>());
    QVERIFY(awaitTask(m_rig->service->loadCorrectionsLocalAware(show, u"not-downloaded"_s)).error);
}

// Runs on a core application without a GUI. The moc output is included below because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEpisodeDownloadPackage)
#include "tst_episode_download_package.moc"
