/*
 * Keeps imported dictionaries in folders under one root, with a JSON catalog naming them, and
 * answers word, resource and audio requests from their files. load() fills m_catalog and then
 * removes or sets aside folders the catalog does not account for; save() replaces the file first
 * and m_catalog last, and deletions and language changes go through it. Requests turn a bundle
 * into file paths, and m_readers holds one shared opening per path, so a path must be spelled the
 * same way each time to find its reader. Neither m_catalog nor m_readers is locked: calls belong
 * on the store's own thread.
 */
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

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString definitionLanguageName(DefinitionLanguage language)
{
    // No default label, so a compiler can warn when an enumerator is added without a name here.
    // Whatever falls out of the switch is written as "bilingual", the value fromJson() also falls
    // back to.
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

// m_message is declared before m_what and so is initialised first. The UTF-8 copy is a member
// because what() hands out a pointer into it, which must live as long as the exception.
MdictCatalogException::MdictCatalogException(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{ }

namespace {

[[noreturn]] void badCatalog(const QString &what)
{
    throw MdictCatalogException(u"Malformed MDict catalog: "_s + what);
}

// Only a missing key or another JSON type fails; an empty string passes, and callers that need
// more check it themselves.
QString requireString(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        badCatalog(key);
    return v.toString();
}

bool isFolderName(const QString &name)
{
    return FileMdictStore::isVersionFolderName(name);
}

// Compares text only, so both paths must be spelled alike, and the folder is not within itself.
// The added slash keeps "/r/ab" from claiming "/r/abc/x.mdx".
bool isWithin(const QString &path, const QString &folder)
{
    // An empty folder would give the prefix "/" and match every absolute path. The import folder
    // is empty when none is set, so this case does occur.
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
    // The NaN default makes a missing or non-numeric size fail the checks below. A fraction such
    // as 12.5 fails on floor(), and the bound of 9.0e15 stays under 2^53 (about 9.007e15), up to
    // which a double holds each integer exactly.
    const double d = size.toDouble(std::nan(""));
    if (!size.isDouble() || !std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
        badCatalog(u"sizeBytes"_s);
    b.sizeBytes = size.toInteger();
    // Folder and file names come from disk and end up in paths: keep them inside the root.
    if (!isFolderName(b.directory) || !FileMdictStore::isStoredFileName(b.mdx))
        badCatalog(u"directory"_s);
    for (const QString &f : std::as_const(b.files))
        if (!FileMdictStore::isStoredFileName(f))
            badCatalog(u"files"_s);
    // Unlike the members above, these last two never reject an entry: anything but a JSON true
    // (missing, 1, "true") reads as false, and an unknown language reads as bilingual.
    b.oxford = o.value(u"oxford"_s) == QJsonValue(true);
    const QString language = o.value(u"definitionLanguage"_s).toString();
    b.definitionLanguage = language == u"original" ? DefinitionLanguage::original
        : language == u"target"                    ? DefinitionLanguage::target
                                                   : DefinitionLanguage::bilingual;
    return b;
}

bool MdictBundle::hasResources() const
{
    // Only .mdd files count: a bundle whose sole extra is a .css file reports false.
    return std::any_of(files.cbegin(), files.cend(),
        [](const QString &f) { return f.endsWith(u".mdd"_s, Qt::CaseInsensitive); });
}

MdictBundle MdictBundle::withLanguage(DefinitionLanguage language) const
{
    MdictBundle copy = *this;
    copy.definitionLanguage = language;
    return copy;
}

QJsonObject MdictBundle::toJson() const
{
    return { { u"id"_s, id }, { u"directory"_s, directory }, { u"name"_s, name }, { u"mdx"_s, mdx },
        { u"files"_s, QJsonArray::fromStringList(files) }, { u"sizeBytes"_s, sizeBytes },
        { u"oxford"_s, oxford }, { u"definitionLanguage"_s, definitionLanguageName(definitionLanguage) } };
}

QByteArray MdictBundle::toJsonText() const
{
    const QJsonObject o = toJson();
    QByteArray text = "{";
    for (const char *key :
        { "id", "directory", "name", "mdx", "files", "sizeBytes", "oxford", "definitionLanguage" }) {
        // One value in an array is the encoder's own text for it, between the brackets.
        const QByteArray value
            = QJsonDocument(QJsonArray { o.value(QLatin1String(key)) }).toJson(QJsonDocument::Compact);
        // The text holds just the opening brace before the first key, so a size above 1 means a
        // member is already there and a comma is due.
        if (text.size() > 1)
            text += ',';
        // For the name "x" the encoder gives ["x"], and dropping the first and last byte leaves
        // "x" with its quotes and escapes intact. The keys are plain ASCII and need no escaping.
        text += '"' + QByteArray(key) + "\":" + value.mid(1, value.size() - 2);
    }
    return text + '}';
}

// Joins the bundles in list order, so the catalog keeps the order it was given; an empty list
// gives "[]", which parseCatalog() reads back as no bundles.
QByteArray MdictBundle::catalogText(const QList<MdictBundle> &bundles)
{
    QByteArray text = "[";
    for (const MdictBundle &b : bundles) {
        if (text.size() > 1)
            text += ',';
        text += b.toJsonText();
    }
    return text + ']';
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
    // Runs on each call, so the root comes back if it was removed in the meantime; mkpath()
    // succeeds when the folder already exists.
    QDir().mkpath(m_root);
    return m_root;
}

QString FileMdictStore::bundleFolder(const MdictBundle &bundle)
{
    return QDir(root()).filePath(bundle.directory);
}

bool FileMdictStore::isVersionFolderName(const QString &name)
{
    // "download" and "set-aside" are the store's own folders beside the version folders. A bundle
    // carrying one of those names would have deleteBundle() remove it, while "." and ".." would
    // point at the root itself or its parent.
    if (name.isEmpty() || name.size() > 255 || name == u"." || name == u".." || name == u"download"
        || name == u"set-aside")
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

bool FileMdictStore::isStoredFileName(const QString &name)
{
    // The limit counts UTF-8 bytes, not characters: "é" takes two. Slashes are refused here
    // because a normalised reference may contain them, while a stored name is a single component.
    if (name.isEmpty() || name.contains(u'/') || name.toUtf8().size() > 255)
        return false;
    // resource() looks for the normalised reference in bundle.files, so a name that normalising
    // would change could never be found there.
    const auto normalized = MdictLookup::normalizeResource(name);
    return normalized && *normalized == name;
}

// "a:b%c.mdd" becomes "a_b_c.mdd". Different names can end up equal ("a:b.mdd" and "a%b.mdd" both
// give "a_b.mdd"), so a caller storing several files has to watch for duplicates.
QString FileMdictStore::storedFileName(const QString &name)
{
    QString stored = name;
    for (QChar &c : stored)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'%' || c == u':' || c == u'/' || c == u'\\')
            c = u'_';
    return isStoredFileName(stored) ? stored : QString();
}

QString FileMdictStore::setAsideDirectory()
{
    return QDir(root()).filePath(u"set-aside"_s);
}

QList<MdictBundle> FileMdictStore::parseCatalog(
    const QByteArray &json, QHash<QString, QString> *kept, bool *keepAll) const
{
    // Text that is not a JSON array throws here, before load() has moved or removed a folder.
    // Damage inside a single entry is handled per entry below.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        badCatalog(u"not a JSON array"_s);
    QList<MdictBundle> bundles;
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            bundles.append(MdictBundle::fromJson(array[i]));
        } catch (const MdictCatalogException &e) {
            // One bad entry must not hide the others. Its folder is not a leftover: load() sets
            // it aside instead of sweeping it.
            Log::warning(u"[MDict] skipping catalog entry %1: %2"_s.arg(i).arg(e.message()));
            // An entry that is not an object reads as an empty one, so its directory is empty,
            // isFolderName() refuses it and keepAll is set: with no folder to point at, load()
            // cannot tell which one belongs to the entry.
            const QJsonObject o = array[i].toObject();
            const QString directory = o.value(u"directory"_s).toString();
            const QString name = o.value(u"name"_s).toString().left(200);
            if (!isFolderName(directory))
                *keepAll = true;
            else
                kept->insert(directory, name.isEmpty() ? directory : name);
        }
    }
    return bundles;
}

// Uses the same parser as load() but drops kept and keepAll, so no folder is moved or swept.
// Without a catalog file the list in memory is returned unchanged.
QList<MdictBundle> FileMdictStore::readCatalog()
{
    QFile file(QDir(root()).filePath(u"catalog.json"_s));
    if (!file.exists())
        return m_catalog;
    if (!file.open(QIODevice::ReadOnly))
        throw MdictCatalogException(u"Cannot read the MDict catalog"_s);
    QHash<QString, QString> kept;
    bool keepAll = false;
    m_catalog = parseCatalog(file.readAll(), &kept, &keepAll);
    return m_catalog;
}

void FileMdictStore::setAside(const QString &directory, const QString &name)
{
    const QDir dir(root());
    const QFileInfo folder(dir.filePath(directory));
    // Nothing to rescue when the folder is gone, and a link is left where it is rather than moved.
    if (!folder.isDir() || folder.isSymLink())
        return;
    const QString aside = setAsideDirectory();
    const QFileInfo asideInfo(aside);
    if (asideInfo.exists() && (asideInfo.isSymLink() || !asideInfo.isDir()))
        throw MdictCatalogException(u"The set-aside folder is not a folder"_s);
    if (!QDir().mkpath(aside))
        throw MdictCatalogException(u"Cannot create the set-aside folder"_s);
    QString target = QDir(aside).filePath(directory);
    // Finds a free name: if "abc" was set aside before, the next one becomes "abc-2", then
    // "abc-3". isSymLink() is asked too because exists() follows links and reports false for a
    // dangling one, which the rename could otherwise replace.
    for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
        target = QDir(aside).filePath(directory + u'-' + QString::number(n));
    if (std::rename(QFile::encodeName(folder.filePath()).constData(), QFile::encodeName(target).constData())
        != 0)
        throw MdictCatalogException(u"Cannot set aside the folder "_s + directory);
    Log::warning(u"[MDict] the catalog entry of %1 could not be read; its folder is kept in %2"_s.arg(
        directory, target));
    m_setAside.append(name);
}

// The order matters: the catalog is parsed first, then folders of unreadable entries are moved
// away, and only then is the rest swept. A throw in either of the first two steps leaves the
// unlisted folders in place. With no catalog file, the list already in memory decides what stays.
QList<MdictBundle> FileMdictStore::load()
{
    const QDir dir(root());
    QFile file(dir.filePath(u"catalog.json"_s));
    QHash<QString, QString> kept; // folders of entries that could not be read, with their names
    bool keepAll = false; // an unreadable entry without a folder name: sweep nothing
    // "catalog.pending" is never read: it is either a write that did not finish or one that the
    // rename already took.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw MdictCatalogException(u"Cannot read the MDict catalog"_s);
        m_catalog = parseCatalog(file.readAll(), &kept, &keepAll);
    }
    // Starts from the entries that did parse. A folder named by both a good and a bad entry is
    // therefore not set aside, as the good entry still uses it.
    QSet<QString> named;
    for (const MdictBundle &b : std::as_const(m_catalog))
        named.insert(b.directory);
    // The next catalog write drops such an entry: its folder goes aside, never into the sweep.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        if (!named.contains(it.key()))
            setAside(it.key(), it.value());
    // Only the last path component is kept, to compare with the folder names below. With no import
    // running it is empty, which equals no entry's name.
    const QString importing = m_importFolder.isEmpty() ? QString() : QFileInfo(m_importFolder).fileName();
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString name = entry.fileName();
        // Leftovers of an interrupted import or deletion; never the import that is running now.
        if (keepAll || name == u"download" || name == u"set-aside" || named.contains(name)
            || name == importing || entry.isSymLink())
            continue;
        Log::info(u"[MDict] removing unlisted folder "_s + name);
        if (!QDir(entry.filePath()).removeRecursively())
            throw MdictCatalogException(u"Cannot remove the unlisted folder "_s + name);
    }
    return m_catalog;
}

void FileMdictStore::commitStep(QStringView step) const
{
    if (m_commitHook)
        m_commitHook(step);
}

namespace {

// The rename is only as durable as the folder entry that records it.
void syncFolder(const QString &path)
{
    // A failure here is not reported: the rename has already happened, so save() must still take
    // the new list into memory.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// Writes a complete new file beside the old one and swaps it in by rename, so a reader of
// "catalog.json" sees either the old list or the new one. Any throw comes before m_catalog is
// touched.
void FileMdictStore::save(const QList<MdictBundle> &bundles)
{
    const QString rootPath = root();
    const QDir dir(rootPath);
    const QByteArray bytes = MdictBundle::catalogText(bundles);
    const QString pending = dir.filePath(u"catalog.pending"_s);
    // A stale pending file (an interrupted write) is replaced; a link there is removed, not
    // followed.
    if (QFileInfo(pending).isSymLink() || QFileInfo::exists(pending))
        QFile::remove(pending);
    QFile file(pending);
    // NewOnly fails if something appeared at this path after the removal above, instead of writing
    // into it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw MdictCatalogException(u"Cannot write the MDict catalog"_s);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw MdictCatalogException(u"Cannot write the MDict catalog"_s);
    commitStep(u"pending-written");
    // flush() only hands Qt's buffer to the system; fsync() asks for it to reach the disk.
    // Renaming first could leave, after a power cut, a catalog name pointing at incomplete data.
    if (::fsync(file.handle()) != 0)
        throw MdictCatalogException(u"Cannot write the MDict catalog"_s);
    file.close();
    commitStep(u"pending-synced");
    if (std::rename(QFile::encodeName(pending).constData(),
            QFile::encodeName(dir.filePath(u"catalog.json"_s)).constData())
        != 0)
        throw MdictCatalogException(u"Cannot write the MDict catalog"_s);
    commitStep(u"renamed");
    syncFolder(rootPath);
    m_catalog = bundles;
}

void FileMdictStore::deleteBundle(const MdictBundle &bundle)
{
    QList<MdictBundle> next;
    for (const MdictBundle &b : std::as_const(m_catalog))
        if (b.id != bundle.id)
            next.append(b);
    // Must come first: removeVersion() keeps any folder that m_catalog still names, so it would do
    // nothing before this save. If the process dies right after it, the folder is unlisted and the
    // next load() sweeps it.
    save(next);
    closeBundle(bundle);
    removeVersion(bundle.directory);
}

void FileMdictStore::saveLanguage(const MdictBundle &bundle, DefinitionLanguage language)
{
    QList<MdictBundle> next = m_catalog;
    for (MdictBundle &b : next)
        if (b.id == bundle.id)
            b = b.withLanguage(language);
    save(next);
}

void FileMdictStore::closeBundle(const MdictBundle &bundle)
{
    if (!isVersionFolderName(bundle.directory))
        return;
    const QDir folder(QDir(root()).filePath(bundle.directory));
    // Builds each path as lookup() and resource() do, since closePath() finds a reader only under
    // the identical string. Files without an open reader are passed over.
    for (const QString &name : bundle.files)
        closePath(folder.filePath(name));
}

void FileMdictStore::removeVersion(const QString &directory)
{
    if (!isVersionFolderName(directory)) {
        Log::warning(u"[MDict] not removing a folder outside the root: "_s + directory);
        return;
    }
    // Another bundle may still name the folder (a hand-edited catalog): its files stay.
    for (const MdictBundle &b : std::as_const(m_catalog))
        if (b.directory == directory)
            return;
    const QString path = QDir(root()).filePath(directory);
    const QFileInfo info(path);
    // Links are tested first because isDir() follows them and would send a linked folder to
    // removeRecursively().
    if (info.isSymLink())
        QFile::remove(path); // the link only, never what it points at
    else if (info.isDir() && !QDir(path).removeRecursively())
        Log::warning(u"[MDict] could not remove the folder "_s + directory);
}

// Stores the future, not the reader, so callers arriving while the file is still opening wait for
// the same parse. A failed future stays as well and is returned until closePath() drops it.
QFuture<std::shared_ptr<Quillmark>> FileMdictStore::readerAt(const QString &path)
{
    const auto it = m_readers.constFind(path);
    if (it != m_readers.cend())
        return *it;
    QFuture<std::shared_ptr<Quillmark>> opening = openReader(path);
    m_readers.insert(path, opening);
    return opening;
}

// Checks the length and header right away, then leaves the index to a worker and returns a future.
// QException failures before the worker starts also come back through that future rather than as a
// throw.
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
            // Big-endian: the bytes 00 00 04 00 give 1024, which needs a file of at least 1032
            // bytes. Without the uchar casts a byte of 0x80 or more could turn negative where char
            // is signed.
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
        // "Yes" or an odd number refuses the file, so "1" and "3" fail while "2" and an absent
        // value pass. A missing or unreadable engine version counts as 2.0 and passes; 3.0 and up
        // is refused.
        if (encrypted == u"Yes" || (numeric && (flags & 1)) || required >= 3.0)
            throw MdictImportException(u"mdict.unsupportedFormat"_s);

        const QuillmarkInitOptions rest { false, true, true };
        const QFuture<QuillmarkInitData> parse = reader->startInit(rest);
        auto promise = std::make_shared<QPromise<std::shared_ptr<Quillmark>>>();
        promise->start();
        // Installed on this thread once the worker is done.
        auto *watcher = new QFutureWatcher<QuillmarkInitData>(this);
        // Runs on the store's thread. The store is both parent and context, so if it is destroyed
        // first this handler never runs, and the unfinished QPromise cancels its future when it is
        // released. The captured reader stays alive until then.
        connect(watcher, &QFutureWatcherBase::finished, this, [watcher, parse, reader, promise, rest]() {
            watcher->deleteLater();
            try {
                // result() rethrows what the worker threw, so a failed parse and a failed
                // finishInit() end in the same handlers below.
                reader->finishInit(rest, parse.result());
                promise->addResult(reader);
            } catch (const QException &e) {
                reader->close();
                promise->setException(e);
            } catch (...) {
                reader->close();
                promise->setException(std::current_exception());
            }
            // Reached on success and on failure alike; without it, those awaiting the future would
            // wait forever.
            promise->finish();
        });
        // Set after connect(), so the finished signal cannot be missed even when the parse is
        // already done.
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
    // Forgotten before it is closed, so the next readerAt() for this path opens the file anew;
    // this is also how a failed opening gets another try.
    m_readers.erase(it);
    // An opening still running is dropped; its reader closes when the last holder lets go.
    if (!opening.isFinished())
        return;
    try {
        // A failed opening is finished too but holds no result, so there is no reader to close.
        if (opening.resultCount() > 0)
            opening.result()->close();
    } catch (...) { }
}

void FileMdictStore::close()
{
    // A copy of the keys, because closePath() erases from the hash being walked.
    const QStringList paths = m_readers.keys();
    for (const QString &path : paths)
        closePath(path);
}

// The arguments are taken by value: the coroutine may be suspended while a file opens, and
// references to a caller's temporaries would be dead by the time it resumes.
QCoro::Task<std::optional<MdictEntry>> FileMdictStore::lookup(MdictBundle bundle, QString word)
{
    const QString folder = bundleFolder(bundle);
    const QStringList open = m_readers.keys();
    // Keeps open only the readers of this bundle and of the running import; switching between two
    // bundles therefore reopens the files each time.
    for (const QString &path : open)
        if (!isWithin(path, folder) && !isWithin(path, m_importFolder))
            closePath(path);
    const std::shared_ptr<Quillmark> reader = co_await readerAt(QDir(folder).filePath(bundle.mdx));
    const auto found = MdictLookup::resolve(*reader, word);
    if (!found)
        co_return std::nullopt;
    bool hasAudio = false;
    for (const QString &reference : MdictLookup::wordAudioReferences(found->html)) {
        // A reference in the HTML is no proof that the sound exists, so each is actually fetched
        // until one turns out to be audio.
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
        // Resolves links, so a style sheet linking out of the bundle's folder fails the isWithin()
        // test. A missing file gives an empty path and fails it too.
        const QString real = QFileInfo(file).canonicalFilePath();
        // A style sheet is read whole (and rewritten): one larger than any real one is refused.
        constexpr qint64 maxStyleSheetBytes = 8 * 1024 * 1024;
        if (!isWithin(real, QFileInfo(folder).canonicalFilePath()) || file.size() > maxStyleSheetBytes
            || !file.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        co_return MdictResource { file.read(maxStyleSheetBytes), u"text/css"_s };
    }
    // "img/a.png" is tried first as "\img\a.png", then in its normalised form with forward
    // slashes.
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

// Puts the sound into a real file and returns its path. The folder keeps a single file, so the
// path is good only until the next call for the same bundle.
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
    // "snd/Hello.MP3" gives "current.mp3". The normalised value can be dereferenced above because
    // resource() returns nothing when there is none.
    const QString target = cache.filePath(u"current."_s + last.section(u'.', -1).toLower());
    // Clears out earlier sounds, such as "current.wav" when "current.mp3" is next. This has to
    // precede the QSaveFile, whose temporary file lies in the same folder and would be swept as
    // well.
    for (const QFileInfo &entry :
        cache.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.absoluteFilePath() == QFileInfo(target).absoluteFilePath())
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // The old file of the same name stays whole until commit() replaces it, so a failed write
    // leaves no half-written sound under the target name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(sound->data) != sound->data.size() || !out.commit())
        co_return std::nullopt;
    co_return target;
}
