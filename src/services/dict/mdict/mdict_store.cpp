#include "services/dict/mdict/mdict_store.h"

#include "services/dict/mdict/mdict_lookup.h"
#include "services/logger/log.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

QString definitionLanguageName(DefinitionLanguage language)
{
    switch (language) {
    case DefinitionLanguage::original:
        return u"original"_s;
    case DefinitionLanguage::target:
        return u"target"_s;
    case DefinitionLanguage::bilingual:
        break;
    }
    return u"bilingual"_s;
}

MdictImportException::MdictImportException(QString key, QStringList params)
    : m_key(std::move(key))
    , m_params(std::move(params))
    , m_what(m_key.toUtf8())
{ }

QString MdictImportException::text() const
{
    if (m_key == u"mdict.unsupportedFormat")
        return u"Password-protected, MDict 3.0 or unsupported compression formats cannot be imported."_s;
    return m_key;
}

MdictCatalogException::MdictCatalogException(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{ }

namespace {

[[noreturn]] void badCatalog(const QString &what)
{
    throw MdictCatalogException(u"Malformed MDict catalog: "_s + what);
}

QString requireString(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        badCatalog(key);
    return v.toString();
}

// A path inside a bundle folder as the catalog lists it: relative, no "..", no drive.
bool isPlainRelative(const QString &path)
{
    const auto normalized = MdictLookup::normalizeResource(path);
    return normalized && *normalized == path;
}

bool isFolderName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"." && name != u"..";
}

bool isWithin(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix);
}

} // namespace

MdictBundle MdictBundle::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        badCatalog(u"bundle"_s);
    const QJsonObject o = value.toObject();
    MdictBundle b;
    b.id = requireString(o, u"id"_s);
    b.directory = requireString(o, u"directory"_s);
    b.name = requireString(o, u"name"_s);
    b.mdx = requireString(o, u"mdx"_s);
    const QJsonValue files = o.value(u"files"_s);
    if (!files.isArray())
        badCatalog(u"files"_s);
    for (const QJsonValue &f : files.toArray()) {
        if (!f.isString())
            badCatalog(u"files"_s);
        b.files.append(f.toString());
    }
    const QJsonValue size = o.value(u"sizeBytes"_s);
    const double d = size.toDouble(std::nan(""));
    if (!size.isDouble() || !std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
        badCatalog(u"sizeBytes"_s);
    b.sizeBytes = size.toInteger();
    // Folder and file names come from disk and end up in paths: keep them inside the root.
    if (!isFolderName(b.directory) || !isPlainRelative(b.mdx))
        badCatalog(u"directory"_s);
    for (const QString &f : std::as_const(b.files))
        if (!isPlainRelative(f))
            badCatalog(u"files"_s);
    b.oxford = o.value(u"oxford"_s) == QJsonValue(true);
    const QString language = o.value(u"definitionLanguage"_s).toString();
    b.definitionLanguage = language == u"original" ? DefinitionLanguage::original
        : language == u"target"                    ? DefinitionLanguage::target
                                                   : DefinitionLanguage::bilingual;
    return b;
}

QJsonObject MdictBundle::toJson() const
{
    return { { u"id"_s, id }, { u"directory"_s, directory }, { u"name"_s, name }, { u"mdx"_s, mdx },
        { u"files"_s, QJsonArray::fromStringList(files) }, { u"sizeBytes"_s, sizeBytes },
        { u"oxford"_s, oxford }, { u"definitionLanguage"_s, definitionLanguageName(definitionLanguage) } };
}

FileMdictStore::FileMdictStore(QString root, QObject *parent)
    : QObject(parent)
    , m_root(std::move(root))
{ }

FileMdictStore::~FileMdictStore()
{
    close();
}

QString FileMdictStore::folderIn(const QString &supportDir)
{
    return QDir(supportDir).filePath(u"mdict"_s);
}

QString FileMdictStore::root()
{
    QDir().mkpath(m_root);
    return m_root;
}

QString FileMdictStore::bundleFolder(const MdictBundle &bundle)
{
    return QDir(root()).filePath(bundle.directory);
}

QList<MdictBundle> FileMdictStore::load()
{
    const QDir dir(root());
    QFile file(dir.filePath(u"catalog.json"_s));
    QSet<QString> kept; // folders of entries that could not be read
    bool keepAll = false; // an unreadable entry without a folder name: sweep nothing
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw MdictCatalogException(u"Cannot read the MDict catalog"_s);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            badCatalog(u"not a JSON array"_s);
        QList<MdictBundle> bundles;
        const QJsonArray array = doc.array();
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                bundles.append(MdictBundle::fromJson(array[i]));
            } catch (const MdictCatalogException &e) {
                // One bad entry must not hide the others. Its folder is kept: the entry may be
                // mended, and nothing says the folder is a leftover.
                Log::warning(u"[MDict] skipping catalog entry %1: %2"_s.arg(i).arg(e.message()));
                const QString directory = array[i].toObject().value(u"directory"_s).toString();
                if (!isFolderName(directory))
                    keepAll = true;
                else
                    kept.insert(directory);
            }
        }
        m_catalog = bundles;
    }
    QSet<QString> named = kept;
    for (const MdictBundle &b : std::as_const(m_catalog))
        named.insert(b.directory);
    const QString importing = m_importFolder.isEmpty() ? QString() : QFileInfo(m_importFolder).fileName();
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString name = entry.fileName();
        // Leftovers of an interrupted import or deletion; never the import that is running now.
        if (keepAll || name == u"download" || named.contains(name) || name == importing || entry.isSymLink())
            continue;
        Log::info(u"[MDict] removing unlisted folder "_s + name);
        QDir(entry.filePath()).removeRecursively();
    }
    return m_catalog;
}

void FileMdictStore::save(const QList<MdictBundle> &bundles)
{
    const QDir dir(root());
    QJsonArray array;
    for (const MdictBundle &b : bundles)
        array.append(b.toJson());
    const QString pending = dir.filePath(u"catalog.pending"_s);
    QFile file(pending);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw MdictCatalogException(u"Cannot write the MDict catalog"_s);
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw MdictCatalogException(u"Cannot write the MDict catalog"_s);
    file.close();
    if (std::rename(QFile::encodeName(pending).constData(),
            QFile::encodeName(dir.filePath(u"catalog.json"_s)).constData())
        != 0)
        throw MdictCatalogException(u"Cannot write the MDict catalog"_s);
    m_catalog = bundles;
}

QFuture<std::shared_ptr<Quillmark>> FileMdictStore::readerAt(const QString &path)
{
    const auto it = m_readers.constFind(path);
    if (it != m_readers.cend())
        return *it;
    QFuture<std::shared_ptr<Quillmark>> opening = openReader(path);
    m_readers.insert(path, opening);
    return opening;
}

QFuture<std::shared_ptr<Quillmark>> FileMdictStore::openReader(const QString &path)
{
    auto reader = std::make_shared<Quillmark>(path);
    try {
        {
            // Opening a FIFO for reading waits for a writer that never comes.
            if (!QFileInfo(path).isFile())
                throw QuillmarkError(u"Not a regular file"_s);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw QuillmarkError(u"Cannot open dictionary file"_s);
            const QByteArray four = file.read(4);
            if (four.size() < 4)
                throw QuillmarkError(u"Truncated MDict header"_s);
            const qint64 length = (qint64(uchar(four[0])) << 24) | (qint64(uchar(four[1])) << 16)
                | (qint64(uchar(four[2])) << 8) | qint64(uchar(four[3]));
            if (length == 0 || length > kMaxHeaderLength || length + 8 > file.size())
                throw QuillmarkError(u"Invalid MDict header length"_s);
        }
        const QuillmarkInitOptions headerOnly { true, false, false };
        reader->initDict(headerOnly);

        const QMap<QString, QString> &header = reader->header();
        const QString encrypted = header.value(u"Encrypted"_s);
        bool numeric = false;
        const int flags = encrypted.toInt(&numeric);
        bool ok = false;
        double required = header.value(u"RequiredEngineVersion"_s).trimmed().toDouble(&ok);
        if (!ok)
            required = 2.0;
        if (encrypted == u"Yes" || (numeric && (flags & 1)) || required >= 3.0)
            throw MdictImportException(u"mdict.unsupportedFormat"_s);

        const QuillmarkInitOptions rest { false, true, true };
        const QFuture<QuillmarkInitData> parse = reader->startInit(rest);
        auto promise = std::make_shared<QPromise<std::shared_ptr<Quillmark>>>();
        promise->start();
        // Installed on this thread once the worker is done.
        auto *watcher = new QFutureWatcher<QuillmarkInitData>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [watcher, parse, reader, promise, rest]() {
            watcher->deleteLater();
            try {
                reader->finishInit(rest, parse.result());
                promise->addResult(reader);
            } catch (const QException &e) {
                reader->close();
                promise->setException(e);
            } catch (...) {
                reader->close();
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        watcher->setFuture(parse);
        return promise->future();
    } catch (const QException &e) {
        reader->close();
        return QtFuture::makeExceptionalFuture<std::shared_ptr<Quillmark>>(e);
    }
}

void FileMdictStore::closePath(const QString &path)
{
    const auto it = m_readers.find(path);
    if (it == m_readers.end())
        return;
    QFuture<std::shared_ptr<Quillmark>> opening = *it;
    m_readers.erase(it);
    // An opening still running is dropped; its reader closes when the last holder lets go.
    if (!opening.isFinished())
        return;
    try {
        if (opening.resultCount() > 0)
            opening.result()->close();
    } catch (...) { }
}

void FileMdictStore::close()
{
    const QStringList paths = m_readers.keys();
    for (const QString &path : paths)
        closePath(path);
}

QCoro::Task<std::optional<MdictEntry>> FileMdictStore::lookup(MdictBundle bundle, QString word)
{
    const QString folder = bundleFolder(bundle);
    const QStringList open = m_readers.keys();
    for (const QString &path : open)
        if (!isWithin(path, folder) && !isWithin(path, m_importFolder))
            closePath(path);
    const std::shared_ptr<Quillmark> reader = co_await readerAt(QDir(folder).filePath(bundle.mdx));
    const auto found = MdictLookup::resolve(*reader, word);
    if (!found)
        co_return std::nullopt;
    bool hasAudio = false;
    for (const QString &reference : MdictLookup::wordAudioReferences(found->html)) {
        const auto r = co_await resource(bundle, reference);
        if (r && r->mimeType.startsWith(u"audio/"_s)) {
            hasAudio = true;
            break;
        }
    }
    co_return MdictEntry { bundle, found->headword, found->html, hasAudio };
}

QCoro::Task<std::optional<MdictResource>> FileMdictStore::resource(MdictBundle bundle, QString reference)
{
    const auto normalized = MdictLookup::normalizeResource(reference);
    if (!normalized)
        co_return std::nullopt;
    const QString folder = bundleFolder(bundle);
    if (bundle.files.contains(*normalized) && normalized->endsWith(u".css"_s, Qt::CaseInsensitive)) {
        QFile file(QDir(folder).filePath(*normalized));
        const QString real = QFileInfo(file).canonicalFilePath();
        if (!isWithin(real, QFileInfo(folder).canonicalFilePath()) || !file.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        co_return MdictResource { file.readAll(), u"text/css"_s };
    }
    const QString key = u"\\"_s + QString(*normalized).replace(u'/', u'\\');
    for (const QString &name : std::as_const(bundle.files)) {
        if (!name.endsWith(u".mdd"_s, Qt::CaseInsensitive))
            continue;
        const std::shared_ptr<Quillmark> reader = co_await readerAt(QDir(folder).filePath(name));
        auto info = reader->locate(key);
        if (!info)
            info = reader->locate(*normalized);
        if (info)
            co_return MdictResource { reader->readOneMdd(*info), MdictLookup::mimeType(*normalized) };
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> FileMdictStore::audioPath(MdictBundle bundle, QString reference)
{
    const auto sound = co_await resource(bundle, reference);
    if (!sound || !sound->mimeType.startsWith(u"audio/"_s))
        co_return std::nullopt;
    const QDir cache(QDir(bundleFolder(bundle)).filePath(u"audio-cache"_s));
    QDir().mkpath(cache.path());
    // The extension comes from the normalised path (audio types only), so a reference cannot steer
    // the written file's name.
    const QString last = MdictLookup::normalizeResource(reference)->section(u'/', -1);
    const QString target = cache.filePath(u"current."_s + last.section(u'.', -1).toLower());
    for (const QFileInfo &entry :
        cache.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.absoluteFilePath() == QFileInfo(target).absoluteFilePath())
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(sound->data) != sound->data.size() || !out.commit())
        co_return std::nullopt;
    co_return target;
}
