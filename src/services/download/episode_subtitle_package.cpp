/*
 * Keeps a downloaded episode's transcript, translations, fingerprint and corrections as files in
 * its folder and offers them in place of the server's addresses. save() writes the package and
 * returns its meta: download() hands that meta to its caller, while backfill() stores it in the
 * record of an episode already done. On the way back, overlayLocalPaths() and localStatus() put
 * file paths where a status would hold URLs, and the load methods tell the two apart with
 * isLocalPath(). The coroutines that use members after an await hold a QPointer to the object and
 * test it first, because the object may be destroyed while they are suspended.
 */
#include "services/download/episode_subtitle_package.h"

#include "services/download/download_files.h"
#include "services/download/download_names.h"
#include "services/download/episode_download_records.h"
#include "services/download/episode_file_transfer.h"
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

// 64 MiB, passed as the limit to each read of a saved file; it applies per file, not to the folder
// as a whole.
constexpr qint64 maxPackageFileBytes = 64 * 1024 * 1024;

// Writers and readers share these names. With a changed transcript name, packages already on disk
// would no longer count as usable. Translation names come from translationFileName() instead,
// since they depend on language and source.
const QString transcriptFile = u"transcript.json"_s;
const QString fingerprintFile = u"fingerprint.bin"_s;
const QString correctionsFile = u"corrections.json"_s;

// A saved transcript counts only when it still reads as one with a sentence.
bool usableTranscriptAt(const QString &path)
{
    // Reads and parses the whole file on each call and caches nothing, so checking the status of a
    // downloaded episode costs a full parse.
    const auto bytes = DownloadFiles::readFile(path, maxPackageFileBytes);
    if (!bytes)
        return false;
    const auto sentences = TranscriptJson::parseTranscript(*bytes);
    return sentences && !sentences->isEmpty();
}

using DownloadNames::cachedSource;
using DownloadNames::isSafeLanguageCode;
using DownloadNames::keyOf;
using DownloadNames::translationFileName;

} // namespace

// The later initialisers read m_deps because `deps` has been moved from by then, so m_deps must
// stay declared before m_records and m_loader in the class. The loader is a child object and is
// deleted with this one.
EpisodeSubtitlePackage::EpisodeSubtitlePackage(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_records(m_deps.records)
    , m_loader(new TranscriptLoader(m_deps.loaderLimits, this))
{ }

QCoro::Task<QByteArray> EpisodeSubtitlePackage::fetchText(QString url)
{
    return m_loader->fetchText(std::move(url));
}

// Failures are caught and logged here, so the caller gets no meta instead of an exception. No meta
// also stands for a transcript that is not ready, or for this object being destroyed during the
// await. The record is not touched here.
QCoro::Task<std::optional<SubtitleCacheMeta>> EpisodeSubtitlePackage::download(
    QString folder, QString rssGuid, QString showId)
{
    QPointer<EpisodeSubtitlePackage> self(this);
    std::exception_ptr failure;
    try {
        if (!m_deps.fetchStatuses)
            throw EpisodeDownloadError(u"No status source"_s);
        const QList<TranscriptRef> refs { TranscriptRef { showId, rssGuid } };
        const QList<EpisodeTranscriptStatus> statuses = co_await m_deps.fetchStatuses(refs);
        if (!self)
            co_return std::nullopt;
        // The first status must also be about the episode asked for; otherwise another episode's
        // transcript would be saved in this folder.
        if (statuses.isEmpty() || statuses.first().status != TranscriptStatus::Ready
            || !(statuses.first().ref() == refs.first()))
            co_return std::nullopt; // no transcript yet: the backfill fetches it later
        const EpisodeTranscriptStatus status = statuses.first();
        // With no earlier meta to merge, save() takes its languages from the status alone.
        const std::optional<SubtitleCacheMeta> none;
        std::optional<SubtitleCacheMeta> meta = co_await save(folder, status, none);
        co_return meta;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(
        u"[Downloads] Subtitle package download failed (will backfill later): "_s + ErrorText::of(failure));
    co_return std::nullopt;
}

// Writes the transcript first, then translations, fingerprint and corrections. An unusable
// transcript throws, while a translation that cannot be fetched or written is left out or keeps
// its saved file. The result describes what is on disk, and storing it in the record is the
// caller's job.
QCoro::Task<std::optional<SubtitleCacheMeta>> EpisodeSubtitlePackage::save(
    QString folder, EpisodeTranscriptStatus status, std::optional<SubtitleCacheMeta> previous)
{
    if (!status.transcriptUrl || status.transcriptUrl->isEmpty())
        co_return std::nullopt;
    QPointer<EpisodeSubtitlePackage> self(this);
    // Stands before every fetch and write below, so nothing is written into a folder that the
    // records do not recognise as their own.
    if (!m_records->root() || !QDir().mkpath(folder) || !m_records->isOwnFolder(folder))
        throw EpisodeDownloadError(u"Cannot create the episode folder"_s);

    // An error page, an empty or a cut body would be preferred over the server for good.
    const QByteArray transcript = co_await fetchText(*status.transcriptUrl);
    if (!self)
        co_return std::nullopt;
    const auto sentences = TranscriptJson::parseTranscript(transcript);
    if (!sentences || sentences->isEmpty())
        throw EpisodeDownloadError(u"Transcript is not usable"_s);
    QString error;
    // Reached only with a body that parsed, so a bad reply during a backfill leaves the earlier
    // transcript in place.
    if (!DownloadFiles::writeAtomically(folder + u'/' + transcriptFile, transcript, &error))
        throw EpisodeDownloadError(u"Cannot write the transcript: "_s + error);

    // The server's languages come first, then saved ones it no longer lists: server de, fr and
    // saved fr, es give de, fr, es. Without the merge, es would drop out of the new meta although
    // its file is still there.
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
        // `cached` is the source used for ranking. `stored` is the source exactly as recorded, and
        // is absent when translationSources has no entry for the language. The old file's name
        // must be derived from `stored`, the same value the readers use.
        const std::optional<qint64> cached = cachedSource(previous, lang);
        std::optional<qint64> stored;
        if (previous && previous->translationSources.contains(lang))
            stored = previous->translationSources.value(lang);
        // Starts true when a copy is already saved, so a language keeps its place in the meta even
        // if every fetch below fails.
        bool retained = cached.has_value();
        const QList<TranslationSourceUrl> candidates = status.translationSourcesOf(lang);
        for (const TranslationSourceUrl &candidate : candidates) {
            // A lower rank is better. With a saved file of rank 1, a candidate of rank 0 is tried
            // and one of rank 1 ends the loop. Stopping here, not skipping, relies on the
            // candidates being listed best first.
            if (cached
                && TranslationSourceUrl::rankOf(candidate.source) >= TranslationSourceUrl::rankOf(*cached))
                break; // the saved file is as good or better
            std::optional<QByteArray> text;
            try {
                text = co_await fetchText(candidate.url);
            } catch (...) {
                // The next candidate may serve.
            }
            // Placed after the catch so that it also runs when the fetch threw, before the next
            // candidate uses this object.
            if (!self)
                co_return std::nullopt;
            // A body without a single translated line, such as an error page, counts as a failed
            // candidate and the next one is tried.
            if (!text || TranscriptJson::parseTranslationByIdx(*text).isEmpty())
                continue;
            const auto name = translationFileName(lang, candidate.source);
            if (!name || !DownloadFiles::writeAtomically(folder + u'/' + *name, *text))
                continue;
            // The old file goes only after the new one is written, so a failed write still leaves
            // a usable translation. When both names are equal the write has already replaced the
            // old file, and removing it would delete the new text.
            if (cached) {
                const auto oldName = translationFileName(lang, stored);
                if (oldName && *oldName != *name)
                    DownloadFiles::removeTree(folder + u'/' + *oldName);
            }
            retained = true;
            stored = candidate.source;
            break;
        }
        // A language without a file stays out of the meta, so maybeBackfill() will ask for it
        // again. A source that was never recorded stays unrecorded, which keeps the file name
        // derivable.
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
        // True only after non-empty bytes have been written, because the readers hand out the
        // local fingerprint path on this flag alone.
        out.fingerprint = bytes && !bytes->isEmpty()
            && DownloadFiles::writeAtomically(folder + u'/' + fingerprintFile, *bytes);
    }

    // A failed fetch or write of corrections is only logged, so it does not cost the package its
    // meta. No member is used afterwards, hence no check of `self`.
    co_await saveCorrections(folder, status.rssGuid, status.showId);
    co_return out;
}

// Turns an exception into a value: a throw lands in `failure` and leaves `list` empty. Callers can
// then check that they still exist before deciding whether to log, fall back or rethrow.
QCoro::Task<EpisodeSubtitlePackage::CorrectionsFetch> EpisodeSubtitlePackage::fetchCorrections(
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

// Takes rssGuid before showId, the reverse of fetchCorrections(). Both are QString, so the
// compiler does not notice a swap.
QCoro::Task<> EpisodeSubtitlePackage::saveCorrections(QString folder, QString rssGuid, QString showId)
{
    QPointer<EpisodeSubtitlePackage> self(this);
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

// Replaces the whole file, also for an empty list, so corrections the server has dropped do not
// linger locally. Failure is only logged, and callers go on with the list they hold.
void EpisodeSubtitlePackage::writeCorrections(
    const QString &folder, const QList<SubtitleCorrection> &corrections)
{
    QList<OrderedJson> items;
    items.reserve(corrections.size());
    for (const SubtitleCorrection &c : corrections)
        items.append(c.toJson());
    QString error;
    // The ownership test comes first and short-circuits, so no write is attempted in a foreign
    // folder.
    if (!m_records->isOwnFolder(folder)
        || !DownloadFiles::writeAtomically(
            folder + u'/' + correctionsFile, OrderedJson::listToJson(items), &error))
        Log::warning(u"[Downloads] Write subtitle corrections failed: "_s + error);
}

// Starts a background save for a finished download that has no package, lacks a language, could
// get a better translation or has an unreadable transcript. Returns true when one was started, not
// when it is complete; recordUpdated() tells when the record has changed.
bool EpisodeSubtitlePackage::maybeBackfill(const EpisodeTranscriptStatus &status)
{
    if (!m_records->root() || status.status != TranscriptStatus::Ready)
        return false;
    const QString key = keyOf(status.showId, status.rssGuid);
    const EpisodeDownloadRecord *it = m_records->find(key);
    if (!it || !it->done)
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
            // The same ranking as in save(): saved rank 1 against a server best of 0 asks for a
            // backfill, equal ranks do not. If the two tests disagreed, each status could start a
            // backfill that replaces nothing.
            if (!cached
                || TranslationSourceUrl::rankOf(sources.first().source)
                    < TranslationSourceUrl::rankOf(*cached)) {
                needed = true;
                break;
            }
        }
        // A saved transcript that no longer reads is replaced as if the package were missing.
        const auto folder = m_records->doneEpisodeDir(status.showId, status.rssGuid);
        // Tested last because it reads and parses the file, which is pointless once a backfill is
        // already needed.
        if (!needed && folder && !usableTranscriptAt(*folder + u'/' + transcriptFile))
            needed = true;
        if (!needed)
            return false;
    }
    // Statuses can arrive again while a save is running, and a second one would write the same
    // files at the same time.
    if (m_backfillInFlight.contains(key))
        return false;
    // Must precede the call: a QCoro task starts running at once and may finish without
    // suspending, and the key would then be removed before it was inserted and block later
    // backfills.
    m_backfillInFlight.insert(key);
    // The lambda captures nothing, because a coroutine's captures die with the temporary closure,
    // whereas its parameters live in the coroutine frame. backfill() catches what save() throws,
    // so a failed attempt also releases the key.
    [](QPointer<EpisodeSubtitlePackage> self, QCoro::Task<> work, QString key) -> QCoro::Task<> {
        co_await std::move(work);
        if (self)
            self->m_backfillInFlight.remove(key);
    }(this, backfill(*it, status), key);
    return true;
}

// Takes the record and status by value, as the caller's pointer into the records need not stay
// valid across the awaits.
QCoro::Task<> EpisodeSubtitlePackage::backfill(EpisodeDownloadRecord record, EpisodeTranscriptStatus status)
{
    QPointer<EpisodeSubtitlePackage> self(this);
    const QString key = keyOf(record.showId, record.rssGuid);
    std::exception_ptr failure;
    try {
        const auto folder = m_records->episodeDir(record.showId, record.rssGuid);
        if (!folder)
            co_return;
        // The earlier meta goes along so that saved translations are kept when the server has
        // nothing better.
        const std::optional<SubtitleCacheMeta> meta = co_await save(*folder, status, record.subtitleMeta);
        if (!self || !meta)
            co_return;
        // Looked up afresh after the await. Building on the `record` argument would bring back a
        // deleted entry or undo changes made in the meantime.
        const EpisodeDownloadRecord *it = m_records->find(key);
        if (!it || !it->done)
            co_return; // deleted meanwhile; the next start sweeps the folder
        // Saved before the signal, so a listener that looks up the record finds the new meta.
        m_records->save(it->copyWith(m_deps.clock->now().toUTC(), {}, {}, {}, meta));
        Q_EMIT recordUpdated();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(u"[Downloads] Subtitle backfill failed "_s + key + u": "_s + ErrorText::of(failure));
}

// Puts saved files ahead of the server's addresses, which stay behind them as fallbacks for
// translations. The status comes back unchanged unless it is ready and the episode is done, has a
// meta and has a readable transcript.
EpisodeTranscriptStatus EpisodeSubtitlePackage::overlayLocalPaths(const EpisodeTranscriptStatus &status) const
{
    if (!m_records->root() || status.status != TranscriptStatus::Ready)
        return status;
    const EpisodeDownloadRecord *it = m_records->find(keyOf(status.showId, status.rssGuid));
    if (!it || !it->done || !it->subtitleMeta)
        return status;
    const auto folder = m_records->doneEpisodeDir(status.showId, status.rssGuid);
    // A saved transcript that does not read leaves the server's addresses in place.
    if (!folder || !usableTranscriptAt(*folder + u'/' + transcriptFile))
        return status;
    const SubtitleCacheMeta &meta = *it->subtitleMeta;

    // A list of pairs, not a hash, keeps the server's language order; languages that exist only on
    // disk are appended at the end.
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
        // Relies on cachedSource() giving a value for each language in meta.translations, even one
        // without a recorded source.
        const TranslationSourceUrl local { *cachedSource(meta, lang), *folder + u'/' + *name };
        // The local file leads even if the server has a better source, until a backfill replaces
        // it. With sources A and B on the server and B saved, the list becomes local B, then A;
        // the server's own B is dropped as a duplicate.
        QList<TranslationSourceUrl> list { local };
        for (const TranslationSourceUrl &s : status.translationSourcesOf(lang))
            if (s.source != local.source)
                list.append(s);
        auto entry = std::find_if(map.begin(), map.end(), [&](const auto &p) { return p.first == lang; });
        if (entry != map.end())
            entry->second = list;
        else
            map.append({ lang, list });
    }

    // Built field by field, so a field not assigned below keeps its default and does not carry the
    // server's value.
    EpisodeTranscriptStatus out;
    out.showId = status.showId;
    out.rssGuid = status.rssGuid;
    out.status = TranscriptStatus::Ready;
    out.episodeId = status.episodeId ? status.episodeId : meta.episodeId;
    out.transcriptUrl = *folder + u'/' + transcriptFile;
    // Each single address is the head of its language's list, so both fields agree on the
    // preferred file. A language with an empty list gets no address.
    if (!map.isEmpty()) {
        QList<QPair<QString, QString>> urls;
        for (const auto &[lang, list] : std::as_const(map))
            if (!list.isEmpty())
                urls.append({ lang, list.first().url });
        out.translations = map;
        out.translationUrls = urls;
    }
    // A server duration below 1 counts as unknown: 0 gives way to the saved value, while 1800000
    // is used as it is.
    out.transcriptAudioDurationMs = status.transcriptAudioDurationMs >= 1 ? status.transcriptAudioDurationMs
                                                                          : meta.transcriptAudioDurationMs;
    out.fingerprintUrl
        = meta.fingerprint ? std::optional<QString>(*folder + u'/' + fingerprintFile) : status.fingerprintUrl;
    // The server's ad flag is not carried: a downloaded file may hold other ads than the stream.
    out.daiState = ShowDaiState::Unknown;
    return out;
}

// Builds a status from the record and the disk alone, for when the server cannot be asked. Each
// language has just its saved file, with no server fallback behind it.
std::optional<EpisodeTranscriptStatus> EpisodeSubtitlePackage::localStatus(const TranscriptRef &ref) const
{
    const EpisodeDownloadRecord *it = m_records->find(ref.key());
    if (!m_records->root() || !it || !it->done || !it->subtitleMeta)
        return std::nullopt;
    const auto folder = m_records->doneEpisodeDir(ref.showId, ref.rssGuid);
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
        // Both lists are filled in the same pass, after the name check, so they hold the same
        // languages in the same order.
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

// A server reply is overlaid with local paths and may start backfills. If the request fails, the
// result holds only episodes with a usable package, so it can be shorter than `refs`.
QCoro::Task<QList<EpisodeTranscriptStatus>> EpisodeSubtitlePackage::fetchStatusesLocalAware(
    QList<TranscriptRef> refs)
{
    QPointer<EpisodeSubtitlePackage> self(this);
    std::optional<QList<EpisodeTranscriptStatus>> reply;
    std::exception_ptr failure;
    try {
        if (!m_deps.fetchStatuses)
            throw EpisodeDownloadError(u"No status source"_s);
        reply = co_await m_deps.fetchStatuses(refs);
    } catch (...) {
        failure = std::current_exception();
    }
    // Without the object there are no records to overlay, so the plain reply or the original error
    // is passed on.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return reply.value_or(QList<EpisodeTranscriptStatus>());
    }
    if (reply) {
        QList<EpisodeTranscriptStatus> out;
        out.reserve(reply->size());
        for (const EpisodeTranscriptStatus &s : std::as_const(*reply)) {
            // Must be given the server's own status: after the overlay the saved file heads each
            // list, and a better source on the server would go unnoticed.
            maybeBackfill(s);
            out.append(overlayLocalPaths(s));
        }
        co_return out;
    }
    // Offline: what the downloaded packages can show.
    QList<EpisodeTranscriptStatus> local;
    for (const TranscriptRef &ref : std::as_const(refs))
        if (auto s = localStatus(ref))
            local.append(std::move(*s));
    // With nothing to show, the caller gets the original error, not an empty list that would look
    // like an answer. `failure` is set here because `reply` is empty.
    if (local.isEmpty())
        std::rethrow_exception(failure);
    co_return local;
}

// For translations only: a saved transcript or fingerprint would not pass the parse below.
QCoro::Task<QByteArray> EpisodeSubtitlePackage::readLocalOrFetch(QString url)
{
    if (!m_records->isLocalPath(url))
        co_return co_await fetchText(std::move(url));
    const auto bytes = DownloadFiles::readFile(url, maxPackageFileBytes);
    // A saved translation that does not read gives way to the next candidate (the server's).
    if (!bytes || TranscriptJson::parseTranslationByIdx(*bytes).isEmpty())
        throw TranscriptLoadError(u"Saved translation is not usable"_s);
    co_return *bytes;
}

// The transcript's address picks the route: a remote one goes wholly to the loader, a local one is
// read here. An unreadable local transcript throws, as no other transcript address is passed in to
// try.
QCoro::Task<LoadedSubtitles> EpisodeSubtitlePackage::loadSentencesLocalAware(
    QString transcriptUrl, std::optional<QString> translationUrl, QStringList translationFallbackUrls)
{
    if (!m_records->isLocalPath(transcriptUrl)) {
        LoadedSubtitles remote
            = co_await m_loader->load(transcriptUrl, translationUrl, translationFallbackUrls);
        co_return remote;
    }
    QPointer<EpisodeSubtitlePackage> self(this);
    const auto transcript = DownloadFiles::readFile(transcriptUrl, maxPackageFileBytes);
    if (!transcript)
        throw TranscriptLoadError(u"Cannot read the saved transcript"_s);
    std::optional<QList<Sentence>> sentences = TranscriptJson::parseTranscript(*transcript);
    if (!sentences || sentences->isEmpty())
        throw TranscriptLoadError(u"Saved transcript is not usable"_s);

    // Order is preference: the chosen translation first, then the fallbacks, which may mix local
    // paths and URLs.
    QStringList candidates;
    if (translationUrl)
        candidates.append(*translationUrl);
    candidates += translationFallbackUrls;
    // Tests `self` on each call, since the object may vanish between two candidates. The lambda
    // only returns a task and is no coroutine itself, so its capture is not needed after a
    // suspension.
    const TextFetch fetch = [self](QString url) -> QCoro::Task<QByteArray> {
        if (!self)
            throw TranscriptLoadError(u"Request cancelled"_s);
        return self->readLocalOrFetch(std::move(url));
    };
    // `chosen` pairs the text with the address that served it. If no candidate works, the
    // sentences are returned without translation instead of failing the load.
    const auto chosen = co_await fetchFirstText(candidates, fetch);
    LoadedSubtitles out;
    out.sentences = TranscriptJson::joinTranslation(std::move(*sentences),
        chosen ? TranscriptJson::parseTranslationByIdx(chosen->first) : QHash<qint64, QString>());
    if (chosen)
        out.translationUrl = chosen->second;
    co_return out;
}

// A local path is final: if the file cannot be read, the server is not asked.
QCoro::Task<std::optional<QByteArray>> EpisodeSubtitlePackage::loadFingerprintLocalAware(QString urlOrPath)
{
    if (m_records->isLocalPath(urlOrPath))
        co_return DownloadFiles::readFile(urlOrPath, maxPackageFileBytes);
    std::optional<QByteArray> remote = co_await m_loader->loadFingerprint(std::move(urlOrPath));
    co_return remote;
}

// Asks the server first even when a saved copy exists, and uses the copy only when that request
// fails.
QCoro::Task<QList<SubtitleCorrection>> EpisodeSubtitlePackage::loadCorrectionsLocalAware(
    QString showId, QString rssGuid)
{
    QPointer<EpisodeSubtitlePackage> self(this);
    CorrectionsFetch fetched = co_await fetchCorrections(showId, rssGuid);
    std::optional<QList<SubtitleCorrection>> &list = fetched.list;
    const std::exception_ptr &failure = fetched.failure;
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return list.value_or(QList<SubtitleCorrection>());
    }
    // Absent when the episode has no finished download; the server's list is then returned without
    // being saved.
    const auto folder = m_records->doneEpisodeDir(showId, rssGuid);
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
        // A saved file that is unreadable or not a JSON array counts as no corrections. Only when
        // no file exists does the server's error reach the caller.
        if (!bytes || error.error != QJsonParseError::NoError || !doc.isArray())
            co_return QList<SubtitleCorrection>();
        co_return SubtitleCorrection::listFromJson(doc.array());
    }
    std::rethrow_exception(failure);
}
