// The subtitle package of a downloaded episode: saved beside the audio, brought up to date by
// the backfill, and served to the subtitle controller by the local-aware loaders.
#include "services/download/download_files.h"
#include "services/download/episode_download_service.h"
#include "services/logger/log.h"
#include "utils/clock.h"
#include "utils/error_text.h"
#include "utils/ordered_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Saves a finished episode's transcript, translations, fingerprint and corrections as files in its
// folder, and later swaps server addresses for paths to those files. A download or a backfill runs
// saveSubtitlePackage, whose returned metadata says which files can be used; the backfill then
// puts it in the episode's record. Status replies pass through maybeBackfillSubtitles and
// overlayLocalPaths, and the loaders tell the resulting paths from addresses with isLocalPath. The
// record map, the store and the set of running backfills are the shared state. Coroutines here can
// outlive the service, so they check a QPointer after a wait before touching members again.
constexpr qint64 maxPackageFileBytes = 64 * 1024 * 1024;

const QString transcriptFile = u"transcript.json"_s;
const QString fingerprintFile = u"fingerprint.bin"_s;
const QString correctionsFile = u"corrections.json"_s;

// A saved transcript counts only when it still reads as one with a sentence.
bool usableTranscriptAt(const QString &path)
{
    // The file is read and parsed in full on each call, so callers put their cheaper checks first.
    // A missing or unreadable file counts as not usable, just like one that parses to zero
    // sentences.
    const auto bytes = DownloadFiles::readFile(path, maxPackageFileBytes);
    if (!bytes)
        return false;
    const auto sentences = TranscriptJson::parseTranscript(*bytes);
    return sentences && !sentences->isEmpty();
}

} // namespace

// The address is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once the caller has gone on.
QCoro::Task<QByteArray> EpisodeDownloadService::fetchText(QString url)
{
    return m_loader->fetchText(std::move(url));
}

// This test decides between disk and network in all the local-aware loaders. Without a root folder
// nothing counts as local, so every address goes to the network.
bool EpisodeDownloadService::isLocalPath(const QString &path) const
{
    return m_root && DownloadFiles::isInside(*m_root, path);
}

// Gives a folder only for an episode whose record is done and whose folder passes isOwnFolder
// under the root. An episode still downloading therefore yields none, even if some of its files
// are already on disk.
std::optional<QString> EpisodeDownloadService::cachedEpisodeDir(
    const QString &showId, const QString &rssGuid) const
{
    const auto it = m_records.constFind(keyOf(showId, rssGuid));
    if (!m_root || it == m_records.cend() || !it->done)
        return std::nullopt;
    const auto folder = episodeDir(showId, rssGuid);
    if (!folder || !DownloadFiles::isOwnFolder(*m_root, *folder))
        return std::nullopt;
    return folder;
}

// Failures end here as a warning and an empty result, so a missing subtitle package does not throw
// into the caller. An empty result also stands for a transcript that is not ready.
QCoro::Task<std::optional<SubtitleCacheMeta>> EpisodeDownloadService::downloadSubtitlePackage(
    QString folder, QString rssGuid, QString showId)
{
    QPointer<EpisodeDownloadService> self(this);
    std::exception_ptr failure;
    try {
        if (!m_deps.fetchStatuses)
            throw EpisodeDownloadError(u"No status source"_s);
        const QList<TranscriptRef> refs { TranscriptRef { showId, rssGuid } };
        const QList<EpisodeTranscriptStatus> statuses = co_await m_deps.fetchStatuses(refs);
        if (!self)
            co_return std::nullopt;
        // The first status must be for the very episode asked about; another episode's answer
        // would put the wrong transcript into this folder.
        if (statuses.isEmpty() || statuses.first().status != TranscriptStatus::Ready
            || !(statuses.first().ref() == refs.first()))
            co_return std::nullopt; // no transcript yet: the backfill fetches it later
        // There is no previous metadata on a first download, so for each language the candidates
        // are tried in order until one is saved.
        std::optional<SubtitleCacheMeta> meta
            = co_await saveSubtitlePackage(folder, statuses.first(), std::nullopt);
        co_return meta;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(
        u"[Downloads] Subtitle package download failed (will backfill later): "_s + ErrorText::of(failure));
    co_return std::nullopt;
}

// The transcript is required: if it cannot be fetched, parsed or written, this throws. A
// translation that fails is merely left out, and failed corrections are logged. The result
// describes the package but is not stored here; backfillSubtitles does that for a backfill.
QCoro::Task<std::optional<SubtitleCacheMeta>> EpisodeDownloadService::saveSubtitlePackage(
    QString folder, EpisodeTranscriptStatus status, std::optional<SubtitleCacheMeta> previous)
{
    // Checked before the folder is made, so a status without a transcript address leaves nothing
    // on disk.
    if (!status.transcriptUrl || status.transcriptUrl->isEmpty())
        co_return std::nullopt;
    QPointer<EpisodeDownloadService> self(this);
    if (!m_root || !QDir().mkpath(folder) || !DownloadFiles::isOwnFolder(*m_root, folder))
        throw EpisodeDownloadError(u"Cannot create the episode folder"_s);

    // An error page, an empty or a cut body would be preferred over the server for good.
    const QByteArray transcript = co_await fetchText(*status.transcriptUrl);
    if (!self)
        co_return std::nullopt;
    const auto sentences = TranscriptJson::parseTranscript(transcript);
    if (!sentences || sentences->isEmpty())
        throw EpisodeDownloadError(u"Transcript is not usable"_s);
    QString error;
    // The checks on the body come before this write, so a bad answer leaves an earlier saved
    // transcript untouched.
    if (!DownloadFiles::writeAtomically(folder + u'/' + transcriptFile, transcript, &error))
        throw EpisodeDownloadError(u"Cannot write the transcript: "_s + error);

    // Languages saved earlier stay in the list even when the server no longer names them. With
    // "de" from the server and "de", "fr" saved, the loop handles "de" and then "fr"; if "fr" has
    // no candidates, its saved file is simply kept.
    QStringList langs = status.translationLangs();
    if (previous)
        for (const QString &l : std::as_const(previous->translations))
            if (!langs.contains(l))
                langs.append(l);

    SubtitleCacheMeta out;
    out.episodeId = status.episodeId;
    out.transcriptAudioDurationMs = status.transcriptAudioDurationMs;
    for (const QString &lang : std::as_const(langs)) {
        if (!isSafeLanguageCode(lang)) {
            // The code becomes a file name: "../x" or "a/b" would write outside the folder.
            Log::warning(u"[Downloads] Skipped a translation with an unusable language code"_s);
            continue;
        }
        // Two views of the saved source are kept. The value from cachedSource is compared by rank,
        // while stored holds just what the metadata recorded and may be empty although a file is
        // saved. The old file's name is built from stored, so the two must not be merged.
        const std::optional<qint64> cached = cachedSource(previous, lang);
        std::optional<qint64> stored;
        if (previous && previous->translationSources.contains(lang))
            stored = previous->translationSources.value(lang);
        bool retained = cached.has_value();
        const QList<TranslationSourceUrl> candidates = status.translationSourcesOf(lang);
        for (const TranslationSourceUrl &candidate : candidates) {
            // A lower rank is better, and stopping here relies on candidates coming best first.
            // With a saved rank of 2 and candidates of rank 0, 1 and 2, the first two are tried
            // and the third ends the loop, leaving the saved file in place.
            if (cached
                && TranslationSourceUrl::rankOf(candidate.source) >= TranslationSourceUrl::rankOf(*cached))
                break; // the saved file is as good or better
            std::optional<QByteArray> text;
            try {
                text = co_await fetchText(candidate.url);
            } catch (...) {
                // The next candidate may serve.
            }
            if (!self)
                co_return std::nullopt;
            // A body without a single readable translation line is treated like a failed fetch, so
            // the next candidate gets its turn.
            if (!text || TranscriptJson::parseTranslationByIdx(*text).isEmpty())
                continue;
            const auto name = translationFileName(lang, candidate.source);
            if (!name || !DownloadFiles::writeAtomically(folder + u'/' + *name, *text))
                continue;
            // The old file goes only after the new one is written, so a failed write never costs
            // the saved translation. When both sources give the same name, the write has already
            // replaced the old file, and removing it would delete the new text.
            if (cached) {
                const auto oldName = translationFileName(lang, stored);
                if (oldName && *oldName != *name)
                    DownloadFiles::removeTree(folder + u'/' + *oldName);
            }
            retained = true;
            stored = candidate.source;
            break;
        }
        // A language with neither a saved nor a fresh file is left out of the metadata, because
        // the status builders make a local path for each language listed there. A kept file
        // without a recorded source stays without one, so its name is still derived the same way.
        if (retained) {
            out.translations.append(lang);
            if (stored)
                out.translationSources.insert(lang, *stored);
        }
    }

    if (status.fingerprintUrl && !status.fingerprintUrl->isEmpty()) {
        const std::optional<QByteArray> bytes = co_await m_loader->loadFingerprint(*status.fingerprintUrl);
        if (!self)
            co_return std::nullopt;
        // The flag needs both non-empty bytes and a successful write, since the status builders
        // hand out the fingerprint path on this flag alone without looking at the disk.
        out.fingerprint = bytes && !bytes->isEmpty()
            && DownloadFiles::writeAtomically(folder + u'/' + fingerprintFile, *bytes);
    }

    // Corrections come last and their fetch failures are swallowed, so they cannot undo a package
    // whose transcript is already saved.
    co_await saveCorrections(folder, status.rssGuid, status.showId);
    co_return out;
}

// Turns an exception into a value: afterwards either list or failure is set, never both. This lets
// each caller check that the service still exists before deciding how to handle the failure. A
// missing source takes the same path as a failed request.
QCoro::Task<EpisodeDownloadService::CorrectionsFetch> EpisodeDownloadService::fetchCorrections(
    QString showId, QString rssGuid)
{
    CorrectionsFetch out;
    try {
        if (!m_deps.fetchCorrections)
            throw EpisodeDownloadError(u"No corrections source"_s);
        out.list = co_await m_deps.fetchCorrections(showId, rssGuid);
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

QCoro::Task<> EpisodeDownloadService::saveCorrections(QString folder, QString rssGuid, QString showId)
{
    QPointer<EpisodeDownloadService> self(this);
    CorrectionsFetch fetched = co_await fetchCorrections(showId, rssGuid);
    std::optional<QList<SubtitleCorrection>> &list = fetched.list;
    const std::exception_ptr &failure = fetched.failure;
    if (!self)
        co_return;
    if (!list) {
        Log::warning(u"[Downloads] Subtitle corrections cache failed: "_s + ErrorText::of(failure));
        co_return;
    }
    writeCorrections(folder, *list);
}

// An empty list is written too, so corrections withdrawn on the server also vanish from the saved
// copy. Failures are only logged; error stays empty when the root or folder check refuses before a
// write is tried.
void EpisodeDownloadService::writeCorrections(
    const QString &folder, const QList<SubtitleCorrection> &corrections)
{
    QList<OrderedJson> items;
    items.reserve(corrections.size());
    for (const SubtitleCorrection &c : corrections)
        items.append(c.toJson());
    QString error;
    if (!m_root || !DownloadFiles::isOwnFolder(*m_root, folder)
        || !DownloadFiles::writeAtomically(
            folder + u'/' + correctionsFile, OrderedJson::listToJson(items), &error))
        Log::warning(u"[Downloads] Write subtitle corrections failed: "_s + error);
}

// Starts a backfill without waiting for it and returns true only when one was started. A finished
// episode without subtitle metadata needs one at once; with metadata, a missing language, a better
// source or an unreadable transcript must give the reason.
bool EpisodeDownloadService::maybeBackfillSubtitles(const EpisodeTranscriptStatus &status)
{
    if (!m_root || status.status != TranscriptStatus::Ready)
        return false;
    const QString key = keyOf(status.showId, status.rssGuid);
    const auto it = m_records.constFind(key);
    if (it == m_records.cend() || !it->done)
        return false;
    if (it->subtitleMeta) {
        bool needed = false;
        const QStringList langs = status.translationLangs();
        for (const QString &lang : langs) {
            if (!isSafeLanguageCode(lang))
                continue; // never saved, so it must not ask for a backfill on every status
            const QList<TranslationSourceUrl> sources = status.translationSourcesOf(lang);
            if (sources.isEmpty())
                continue;
            const auto cached = cachedSource(it->subtitleMeta, lang);
            // Looking at the first source is enough when sources come best first. With a saved
            // rank of 1, a first source of rank 0 asks for a backfill and one of rank 1 does not.
            if (!cached
                || TranslationSourceUrl::rankOf(sources.first().source)
                    < TranslationSourceUrl::rankOf(*cached)) {
                needed = true;
                break;
            }
        }
        // A saved transcript that no longer reads is replaced as if the package were missing.
        const auto folder = cachedEpisodeDir(status.showId, status.rssGuid);
        // The transcript is parsed only when no language has already asked for a backfill, which
        // spares the disk read on that path.
        if (!needed && folder && !usableTranscriptAt(*folder + u'/' + transcriptFile))
            needed = true;
        if (!needed)
            return false;
    }
    // Statuses can arrive again while a backfill is still waiting on the network; a second run
    // would write the same files and record.
    if (m_backfillInFlight.contains(key))
        return false;
    // The key goes in before the work starts, because a QCoro task runs at once up to its first
    // suspension. Work that ended without suspending would otherwise remove the key before it was
    // inserted, and the episode would stay blocked.
    m_backfillInFlight.insert(key);
    // The lambda takes its values as parameters rather than captures: the temporary lambda object
    // dies at the end of this statement, while parameters live on in the coroutine's frame. The
    // key is released after failures as well, because backfillSubtitles catches them itself.
    [](QPointer<EpisodeDownloadService> self, QCoro::Task<> work, QString key) -> QCoro::Task<> {
        co_await std::move(work);
        if (self)
            self->m_backfillInFlight.remove(key);
    }(this, backfillSubtitles(*it, status), key);
    return true;
}

// Record and status are copies, since the map may change during the downloads. The record copy
// supplies the previous metadata, so files already saved are kept or improved rather than all
// fetched again.
QCoro::Task<> EpisodeDownloadService::backfillSubtitles(
    EpisodeDownloadRecord record, EpisodeTranscriptStatus status)
{
    QPointer<EpisodeDownloadService> self(this);
    const QString key = keyOf(record.showId, record.rssGuid);
    std::exception_ptr failure;
    try {
        const auto folder = episodeDir(record.showId, record.rssGuid);
        if (!folder)
            co_return;
        const std::optional<SubtitleCacheMeta> meta
            = co_await saveSubtitlePackage(*folder, status, record.subtitleMeta);
        if (!self || !meta)
            co_return;
        // Looked up afresh after the wait: the iterator from before may be invalid, and the update
        // must build on the record as it is now, not on the copy taken at the start.
        const auto it = m_records.constFind(key);
        if (it == m_records.cend() || !it->done)
            co_return; // deleted meanwhile; the next start sweeps the folder
        const EpisodeDownloadRecord updated = it->copyWith(m_clock->now().toUTC(), {}, {}, {}, meta);
        // The store comes before the map, so if the upsert throws, memory keeps the old record and
        // no revision change is announced.
        m_deps.store->upsert(updated);
        m_records.insert(key, updated);
        bumpRevision();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(u"[Downloads] Subtitle backfill failed "_s + key + u": "_s + ErrorText::of(failure));
}

// Puts saved files ahead of the server's addresses and keeps the server's other sources as
// fallbacks. Unless the episode is done and has metadata and a readable transcript, the status is
// returned unchanged.
EpisodeTranscriptStatus EpisodeDownloadService::overlayLocalPaths(const EpisodeTranscriptStatus &status) const
{
    if (!m_root || status.status != TranscriptStatus::Ready)
        return status;
    const auto it = m_records.constFind(keyOf(status.showId, status.rssGuid));
    if (it == m_records.cend() || !it->done || !it->subtitleMeta)
        return status;
    const auto folder = cachedEpisodeDir(status.showId, status.rssGuid);
    // A saved transcript that does not read leaves the server's addresses in place.
    if (!folder || !usableTranscriptAt(*folder + u'/' + transcriptFile))
        return status;
    const SubtitleCacheMeta &meta = *it->subtitleMeta;

    // A list of pairs keeps the server's language order; saved languages the server does not name
    // are appended after it.
    QList<QPair<QString, QList<TranslationSourceUrl>>> map;
    const QStringList serverLangs = status.translationLangs();
    for (const QString &lang : serverLangs)
        map.append({ lang, status.translationSourcesOf(lang) });
    for (const QString &lang : meta.translations) {
        std::optional<qint64> source;
        if (meta.translationSources.contains(lang))
            source = meta.translationSources.value(lang);
        const auto name = translationFileName(lang, source);
        if (!name)
            continue;
        // Dereferencing relies on cachedSource giving a value for every language in the saved
        // metadata, even one without a recorded source.
        const TranslationSourceUrl local { *cachedSource(meta, lang), *folder + u'/' + *name };
        QList<TranslationSourceUrl> list { local };
        // The server's entry for the saved source is dropped, as the local file stands in for it.
        // With source 2 saved and sources 1, 2 and 3 offered, the list becomes local 2, then 1,
        // then 3.
        for (const TranslationSourceUrl &s : status.translationSourcesOf(lang))
            if (s.source != local.source)
                list.append(s);
        auto entry = std::find_if(map.begin(), map.end(), [&](const auto &p) { return p.first == lang; });
        if (entry != map.end())
            entry->second = list;
        else
            map.append({ lang, list });
    }

    EpisodeTranscriptStatus out;
    out.showId = status.showId;
    out.rssGuid = status.rssGuid;
    out.status = TranscriptStatus::Ready;
    out.episodeId = status.episodeId ? status.episodeId : meta.episodeId;
    out.transcriptUrl = *folder + u'/' + transcriptFile;
    if (!map.isEmpty()) {
        QList<QPair<QString, QString>> urls;
        // The plain address of a language is the first in its list, so a saved language points to
        // its file. A language with an empty list gets no address here but stays in the
        // translations.
        for (const auto &[lang, list] : std::as_const(map))
            if (!list.isEmpty())
                urls.append({ lang, list.first().url });
        out.translations = map;
        out.translationUrls = urls;
    }
    // A server duration below 1 counts as unknown: with 0 from the server and 1800000 saved, the
    // saved value is used.
    out.transcriptAudioDurationMs = status.transcriptAudioDurationMs >= 1 ? status.transcriptAudioDurationMs
                                                                          : meta.transcriptAudioDurationMs;
    out.fingerprintUrl
        = meta.fingerprint ? std::optional<QString>(*folder + u'/' + fingerprintFile) : status.fingerprintUrl;
    // The server's ad flag is not carried: a downloaded file may hold other ads than the stream.
    out.daiState = ShowDaiState::Unknown;
    return out;
}

// Builds a ready status from the record and the disk alone, for use when the server cannot be
// asked. Each language has just its saved file, with no server fallback, and an unusable package
// gives none.
std::optional<EpisodeTranscriptStatus> EpisodeDownloadService::localSubtitleStatus(
    const TranscriptRef &ref) const
{
    const auto it = m_records.constFind(ref.key());
    if (!m_root || it == m_records.cend() || !it->done || !it->subtitleMeta)
        return std::nullopt;
    const auto folder = cachedEpisodeDir(ref.showId, ref.rssGuid);
    if (!folder || !usableTranscriptAt(*folder + u'/' + transcriptFile))
        return std::nullopt;
    const SubtitleCacheMeta &meta = *it->subtitleMeta;
    EpisodeTranscriptStatus out;
    out.showId = ref.showId;
    out.rssGuid = ref.rssGuid;
    out.status = TranscriptStatus::Ready;
    out.episodeId = meta.episodeId;
    out.transcriptUrl = *folder + u'/' + transcriptFile;
    QList<QPair<QString, QString>> urls;
    QList<QPair<QString, QList<TranslationSourceUrl>>> map;
    for (const QString &lang : meta.translations) {
        std::optional<qint64> source;
        if (meta.translationSources.contains(lang))
            source = meta.translationSources.value(lang);
        const auto name = translationFileName(lang, source);
        if (!name)
            continue;
        const QString path = *folder + u'/' + *name;
        urls.append({ lang, path });
        map.append({ lang, { TranslationSourceUrl { *cachedSource(meta, lang), path } } });
    }
    out.translationUrls = urls;
    out.translations = map;
    out.transcriptAudioDurationMs = meta.transcriptAudioDurationMs;
    if (meta.fingerprint)
        out.fingerprintUrl = *folder + u'/' + fingerprintFile;
    out.daiState = ShowDaiState::Unknown;
    return out;
}

// The server's answer leads, and saved packages stand in only when the request fails. The fallback
// can return fewer statuses than were asked for, so callers must match them by episode, not by
// position.
QCoro::Task<QList<EpisodeTranscriptStatus>> EpisodeDownloadService::fetchStatusesLocalAware(
    QList<TranscriptRef> refs)
{
    QPointer<EpisodeDownloadService> self(this);
    std::optional<QList<EpisodeTranscriptStatus>> reply;
    std::exception_ptr failure;
    try {
        if (!m_deps.fetchStatuses)
            throw EpisodeDownloadError(u"No status source"_s);
        reply = co_await m_deps.fetchStatuses(refs);
    } catch (...) {
        failure = std::current_exception();
    }
    // The service was destroyed during the wait, so the outcome is passed on as it came, without
    // overlay or backfill, which would use members.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return reply.value_or(QList<EpisodeTranscriptStatus>());
    }
    if (reply) {
        QList<EpisodeTranscriptStatus> out;
        out.reserve(reply->size());
        for (const EpisodeTranscriptStatus &s : std::as_const(*reply)) {
            // The backfill is not awaited, so its downloads do not hold up this reply; the overlay
            // works from whatever the record holds at that moment.
            maybeBackfillSubtitles(s);
            out.append(overlayLocalPaths(s));
        }
        co_return out;
    }
    // Offline: what the downloaded packages can show.
    QList<EpisodeTranscriptStatus> local;
    for (const TranscriptRef &ref : std::as_const(refs))
        if (auto s = localSubtitleStatus(ref))
            local.append(std::move(*s));
    // With nothing saved to show, the caller gets the original request error instead of an empty
    // list that would look like a valid answer.
    if (local.isEmpty())
        std::rethrow_exception(failure);
    co_return local;
}

// Meant for translations: a local file must parse as one, so a saved transcript must not be read
// through here.
QCoro::Task<QByteArray> EpisodeDownloadService::readLocalOrFetch(QString url)
{
    if (!isLocalPath(url))
        co_return co_await fetchText(std::move(url));
    const auto bytes = DownloadFiles::readFile(url, maxPackageFileBytes);
    // A saved translation that does not read gives way to the next candidate (the server's).
    if (!bytes || TranscriptJson::parseTranslationByIdx(*bytes).isEmpty())
        throw TranscriptLoadError(u"Saved translation is not usable"_s);
    co_return *bytes;
}

QCoro::Task<LoadedSubtitles> EpisodeDownloadService::loadSentencesLocalAware(
    QString transcriptUrl, std::optional<QString> translationUrl, QStringList translationFallbackUrls)
{
    // The transcript's address alone picks the path. A remote one goes to the loader together with
    // its translation addresses, without a check for local translations.
    if (!isLocalPath(transcriptUrl)) {
        LoadedSubtitles remote
            = co_await m_loader->load(transcriptUrl, translationUrl, translationFallbackUrls);
        co_return remote;
    }
    QPointer<EpisodeDownloadService> self(this);
    const auto transcript = DownloadFiles::readFile(transcriptUrl, maxPackageFileBytes);
    if (!transcript)
        throw TranscriptLoadError(u"Cannot read the saved transcript"_s);
    std::optional<QList<Sentence>> sentences = TranscriptJson::parseTranscript(*transcript);
    if (!sentences || sentences->isEmpty())
        throw TranscriptLoadError(u"Saved transcript is not usable"_s);

    QStringList candidates;
    if (translationUrl)
        candidates.append(*translationUrl);
    candidates += translationFallbackUrls;
    // The lambda is held in a local that lives until the await below ends, because the coroutines
    // it starts read self from its captures. The service may vanish between two candidates, hence
    // the check on each call.
    const TextFetch fetch = [self](QString url) -> QCoro::Task<QByteArray> {
        if (!self)
            throw TranscriptLoadError(u"Request cancelled"_s);
        return self->readLocalOrFetch(std::move(url));
    };
    const auto chosen = co_await fetchFirstText(candidates, fetch);
    LoadedSubtitles out;
    // Without a chosen translation the join gets an empty table, so the sentences still load; only
    // an unusable transcript makes the whole load fail.
    out.sentences = TranscriptJson::joinTranslation(std::move(*sentences),
        chosen ? TranscriptJson::parseTranslationByIdx(chosen->first) : QHash<qint64, QString>());
    if (chosen)
        out.translationUrl = chosen->second;
    co_return out;
}

// A saved fingerprint that cannot be read gives none; unlike a translation, it has no further
// candidate to fall back on.
QCoro::Task<std::optional<QByteArray>> EpisodeDownloadService::loadFingerprintLocalAware(QString urlOrPath)
{
    if (isLocalPath(urlOrPath))
        co_return DownloadFiles::readFile(urlOrPath, maxPackageFileBytes);
    std::optional<QByteArray> remote = co_await m_loader->loadFingerprint(std::move(urlOrPath));
    co_return remote;
}

// Asks the server first even for a downloaded episode, so new corrections show at once and refresh
// the saved copy. That copy is read only when the request fails.
QCoro::Task<QList<SubtitleCorrection>> EpisodeDownloadService::loadCorrectionsLocalAware(
    QString showId, QString rssGuid)
{
    QPointer<EpisodeDownloadService> self(this);
    CorrectionsFetch fetched = co_await fetchCorrections(showId, rssGuid);
    std::optional<QList<SubtitleCorrection>> &list = fetched.list;
    const std::exception_ptr &failure = fetched.failure;
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return list.value_or(QList<SubtitleCorrection>());
    }
    // Looked up after the wait, so an episode deleted or finished in the meantime is judged by its
    // current record.
    const auto folder = cachedEpisodeDir(showId, rssGuid);
    if (list) {
        if (folder)
            writeCorrections(*folder, *list); // the local copy follows the server
        QList<SubtitleCorrection> out = std::move(*list);
        co_return out;
    }
    if (folder && QFileInfo::exists(*folder + u'/' + correctionsFile)) {
        const auto bytes = DownloadFiles::readFile(*folder + u'/' + correctionsFile, maxPackageFileBytes);
        QJsonParseError error;
        const QJsonDocument doc = bytes ? QJsonDocument::fromJson(*bytes, &error) : QJsonDocument();
        // The missing-bytes test must come first, since error is filled in only when the parser
        // ran. A saved file that exists but does not read gives an empty list, while a missing
        // file lets the request's error through below.
        if (!bytes || error.error != QJsonParseError::NoError || !doc.isArray())
            co_return QList<SubtitleCorrection>();
        co_return SubtitleCorrection::listFromJson(doc.array());
    }
    std::rethrow_exception(failure);
}
