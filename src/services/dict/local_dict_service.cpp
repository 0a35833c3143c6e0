#include "services/dict/local_dict_service.h"

#include "models/dict_entry_json.h"
#include "services/logger/log.h"
#include "utils/text_spaces.h"

#include <QPointer>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

LocalDictService::LocalDictService(
    LocalDictStoreImpl::Options storeOptions, QUrl downloadHost, QObject *parent)
    : QObject(parent)
    , m_store(std::move(storeOptions))
    , m_host(std::move(downloadHost))
{ }

LocalDictService::~LocalDictService() = default; // the store cancels and closes

QUrl LocalDictService::archiveUrl(const QUrl &host)
{
    QUrl url = host;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QLatin1StringView(archivePath));
    return url;
}

QUrl LocalDictService::sidecarUrl(const QUrl &host)
{
    QUrl url = archiveUrl(host);
    url.setPath(url.path() + u".sha256"_s);
    return url;
}

void LocalDictService::onInit()
{
    refreshStatus();
}

void LocalDictService::refreshStatus()
{
    if (m_store.exists()) {
        setSize(m_store.sizeBytes());
        setStatus(LocalDictStatus::Ready);
    } else if (m_status != LocalDictStatus::Downloading) {
        setSize(std::nullopt);
        setStatus(LocalDictStatus::NotDownloaded);
    }
}

void LocalDictService::setStatus(LocalDictStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void LocalDictService::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void LocalDictService::setSize(std::optional<qint64> size)
{
    if (size == m_size)
        return;
    m_size = size;
    Q_EMIT sizeChanged();
}

std::optional<DictEntry> LocalDictService::lookupGlimra(const QString &word)
{
    const std::optional<LocalGlimraRow> row = m_store.lookupGlimra(word);
    if (!row)
        return std::nullopt;
    return mapGlimraRow(*row);
}

std::optional<DictEntry> LocalDictService::lookup(const QString &word, bool enhanced, bool exact)
{
    if (m_status != LocalDictStatus::Ready)
        return std::nullopt;
    try {
        if (enhanced)
            if (auto glimra = lookupGlimra(word))
                return glimra;
        const std::optional<LocalDictRow> row = m_store.lookup(word);
        if (!row)
            return std::nullopt;
        DictEntry entry = mapRow(*row);
        // An inflected form answers with the Glimra entry of its base form.
        if (enhanced && !exact && entry.baseForm && entry.baseForm->toLower() != row->word.toLower())
            if (auto glimra = lookupGlimra(*entry.baseForm))
                return glimra;
        return entry;
    } catch (const std::exception &e) {
        Log::warning(
            u"[LocalDict] Local dict lookup failed word="_s + word + u": "_s + QString::fromUtf8(e.what()));
        throw;
    }
}

QList<DictSense> LocalDictService::parseSenses(const QString &translation)
{
    // Lower-case abbreviations, each ending in a dot: "n.", "vt. vi.".
    static const QRegularExpression pattern(u"^((?:[a-z]+\\.\\s*)+)(.*)$"_s);
    QList<DictSense> senses;
    for (const QString &raw : translation.split(u'\n')) {
        const QString line = TextSpaces::trimmed(raw);
        if (line.isEmpty())
            continue;
        DictSense sense;
        const QRegularExpressionMatch m = pattern.match(line);
        const QString rest = m.hasMatch() ? TextSpaces::trimmed(m.captured(2)) : QString();
        if (!rest.isEmpty()) {
            sense.partOfSpeech = TextSpaces::trimmed(m.captured(1));
            sense.definition = rest;
        } else {
            sense.definition = line;
        }
        senses.append(std::move(sense));
    }
    return senses;
}

DictEntry LocalDictService::mapRow(const LocalDictRow &row)
{
    DictEntry e;
    e.word = row.word;
    e.source = DictSource::EcdictOffline;
    e.senses = parseSenses(row.translation);
    static const QString inflectionCodes = u"pdi3rts"_s;
    for (const QString &item : row.exchange.split(u'/')) {
        const qsizetype colon = item.indexOf(u':');
        if (colon <= 0 || colon == item.size() - 1)
            continue;
        const QString code = item.left(colon);
        const QString form = TextSpaces::trimmed(QStringView(item).mid(colon + 1));
        if (form.isEmpty())
            continue;
        if (code == u"0"_s)
            e.baseForm = form;
        else if (code.size() == 1 && inflectionCodes.contains(code))
            e.inflections.append({ u"dict.exchange."_s + code, form });
        // "1" (which forms of the lemma this word is) and unknown codes are not shown.
    }
    const QString phonetic = TextSpaces::trimmed(row.phonetic);
    if (!phonetic.isEmpty())
        e.phonetics.append({ std::nullopt, phonetic, std::nullopt });
    qsizetype start = -1;
    for (qsizetype i = 0; i <= row.tag.size(); ++i) {
        const bool space = i == row.tag.size() || TextSpaces::isPatternSpace(row.tag[i].unicode());
        if (!space && start < 0)
            start = i;
        else if (space && start >= 0) {
            e.tags.append(row.tag.mid(start, i - start));
            start = -1;
        }
    }
    if (row.collins >= 1)
        e.collins = row.collins;
    e.oxford = row.oxford > 0;
    return e;
}

DictEntry LocalDictService::mapGlimraRow(const LocalGlimraRow &row)
{
    nlohmann::json content = DictEntryJson::parse(row.content.toUtf8());
    if (content.is_discarded())
        throw LocalDictError("glimra content is not JSON word=" + row.word.toStdString());
    nlohmann::json top = nlohmann::json::object();
    top["word"] = row.word.toStdString();
    top["lang"] = "zh-Hans";
    top["content"] = std::move(content);
    return DictEntryJson::entry(top, DictSource::EcdictOffline);
}

QCoro::Task<LocalDictDownloadOutcome> LocalDictService::download()
{
    if (m_status == LocalDictStatus::Downloading)
        co_return LocalDictDownloadOutcome::AlreadyRunning;
    setStatus(LocalDictStatus::Downloading);
    setProgress(0);
    QPointer<LocalDictService> self(this);
    const std::function<void(double)> progress = [self](double value) {
        if (self)
            self->setProgress(value);
    };
    std::exception_ptr error;
    bool cancelled = false;
    try {
        const QUrl archive = archiveUrl(m_host);
        const QUrl sidecar = sidecarUrl(m_host);
        co_await m_store.download(archive, progress, sidecar);
    } catch (const LocalDictCancelled &) {
        cancelled = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return LocalDictDownloadOutcome::Cancelled;
    if (!error && !cancelled) {
        setSize(m_store.sizeBytes());
        setStatus(LocalDictStatus::Ready);
        Log::info(u"[LocalDict] Local dict downloaded, size="_s + QString::number(m_size.value_or(0)));
        co_return LocalDictDownloadOutcome::Installed;
    }
    if (cancelled) {
        Log::info(u"[LocalDict] Local dict download cancelled"_s);
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            Log::warning(u"[LocalDict] Local dict download failed: "_s + QString::fromUtf8(e.what()));
        } catch (...) {
            Log::warning(u"[LocalDict] Local dict download failed"_s);
        }
    }
    // A failed download keeps the installed file, so the status follows what is on disk.
    const bool installed = m_store.exists();
    setSize(installed ? m_store.sizeBytes() : std::nullopt);
    setStatus(installed ? LocalDictStatus::Ready : LocalDictStatus::NotDownloaded);
    co_return cancelled ? LocalDictDownloadOutcome::Cancelled : LocalDictDownloadOutcome::Failed;
}

void LocalDictService::cancelDownload()
{
    if (m_status == LocalDictStatus::Downloading)
        m_store.cancelDownload();
}

void LocalDictService::remove()
{
    m_store.remove();
    setStatus(LocalDictStatus::NotDownloaded);
    setSize(std::nullopt);
}
