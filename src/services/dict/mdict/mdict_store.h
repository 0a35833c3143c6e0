#pragma once

#include "quillmark/quillmark.h"
#include "services/dict/mdict/mdict_errors.h"
#include "services/dict/mdict/mdict_zip.h"

#include <QCoro/QCoroTask>
#include <QException>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

enum class DefinitionLanguage { original, target, bilingual };

QString definitionLanguageName(DefinitionLanguage language);

struct MdictBundle {
    QString id;
    QString directory;
    QString name;
    QString mdx;
    QStringList files;
    qint64 sizeBytes = 0;
    bool oxford = false;
    DefinitionLanguage definitionLanguage = DefinitionLanguage::bilingual;

    // Throws MdictCatalogException when a member is missing or of the wrong type.
    static MdictBundle fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    // The compact JSON text of toJson() with the keys in the catalog's order (id, directory, name,
    // mdx, files, sizeBytes, oxford, definitionLanguage); QJsonObject would sort them.
    QByteArray toJsonText() const;
    static QByteArray catalogText(const QList<MdictBundle> &bundles);
    bool hasResources() const;
    MdictBundle withLanguage(DefinitionLanguage language) const;
    bool operator==(const MdictBundle &) const = default;
};

class Ticker;

// How the link import talks to the web server. The defaults are the app's; tests shorten the waits
// and drive the cancel poll by hand.
struct MdictLinkOptions {
    int connectTimeoutMs = 15000;
    int receiveTimeoutMs = 30000; // without a byte
    // A body that brings fewer bytes than this in the window ends ("mdict.downloadStalled").
    int stallWindowMs = 60000;
    qint64 stallMinBytes = 16 * 1024;
    int retryDelayMs = 1000;
    int cancelPollMs = 200;
    // The import unpacks at most 4 GiB; a ZIP holds little more than its data (at most 10,000
    // headers, a directory of at most 64 MiB), so a larger download could never import.
    qint64 maxZipBytes = (qint64(4) << 30) + (qint64(128) << 20);
    // The cancel poll's timer; none: a QTimer.
    std::shared_ptr<Ticker> cancelTicker;
    // Trusted beside the system's roots, and only for loopback hosts (a local test server).
    QList<QSslCertificate> loopbackCa;
};

// The bounds of a ZIP import. The defaults are the app's; tests make them small.
struct MdictImportLimits {
    qint64 maxZipExpansion = qint64(4) << 30; // the sum of the entries' declared sizes
    // The bytes free where `path` lies, or -1 when unknown; none: the file system's.
    std::function<qint64(const QString &path)> freeSpace;
};

// What meta.json of the working folder says about the download in progress.
struct MdictDownloadMeta {
    QString url;
    std::optional<qint64> total;
    std::optional<QString> etag;
};

struct MdictEntry {
    MdictBundle bundle;
    QString headword;
    QString html;
    bool hasAudio = false;
};

struct MdictResource {
    QByteArray data;
    QString mimeType;
};

class MdictCatalogException : public QException {
public:
    explicit MdictCatalogException(QString message);
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    MdictCatalogException *clone() const override { return new MdictCatalogException(*this); }

private:
    QString m_message;
    QByteArray m_what;
};

// A file the user picked: where it is, and the name it was shown under.
struct MdictPickedFile {
    QString path;
    QString name;
};

// Imported dictionaries on disk: one version folder per bundle under the root, listed in
// "catalog.json". Readers open on first use, shared by every caller of the same path, and stay open
// until a lookup in another bundle or close().
class FileMdictStore : public QObject {
    Q_OBJECT
public:
    using IsCancelled = std::function<bool()>;
    using OnProgress = std::function<void(double fraction, const QString &messageKey)>;
    // Whether an imported dictionary may be replaced by the one being imported.
    using ConfirmReplace = std::function<QCoro::Task<bool>(MdictBundle existing)>;

    // `root` is made on first use; the app's is "mdict" in the application support folder
    // (folderIn).
    explicit FileMdictStore(QString root, QObject *parent = nullptr);
    static QString folderIn(const QString &supportDir);
    ~FileMdictStore() override;

    QString root();
    QList<MdictBundle> catalog() const { return m_catalog; }

    // Reads the catalog and removes folders it does not name (never "download" nor the running
    // import's). Throws MdictCatalogException.
    QList<MdictBundle> load();
    // The catalog file as it is on disk, without touching anything else (tools).
    QList<MdictBundle> readCatalog();
    // Writes the catalog ("catalog.pending", synced, then renamed over "catalog.json") and only then
    // keeps it in memory. Throws MdictCatalogException and leaves both as they were.
    void save(const QList<MdictBundle> &bundles);

    // The catalog without the bundle's id, then its readers closed and its folder removed.
    void deleteBundle(const MdictBundle &bundle);
    // The catalog with every bundle of the id given the language (written even when unchanged).
    void saveLanguage(const MdictBundle &bundle, DefinitionLanguage language);
    void closeBundle(const MdictBundle &bundle);
    // Deletes a version folder with its contents; file-system errors are ignored, and a name that
    // is not one plain folder name of the root is never used.
    void removeVersion(const QString &directory);

    // One .mdx with its .mdd and .css files, a single ZIP, or (with `supplement`) more .mdd and .css
    // files for an imported bundle, into a new version folder; the catalog is written only once
    // the dictionary has been read. Failures before that leave nothing behind: MdictImportException
    // (a "mdict." key), MdictImportCancelled, or a reader, catalog or file failure.
    QCoro::Task<MdictBundle> importFiles(QList<MdictPickedFile> files, ConfirmReplace confirmReplace,
        IsCancelled isCancelled, OnProgress onProgress, std::optional<MdictBundle> supplement = std::nullopt);
    // A ZIP from an https link, downloaded into the "download" folder (resumed where an earlier
    // attempt of the same link stopped, retried on network failures), then imported as a picked
    // ZIP. The folder is kept only where a later attempt can use it (attempts used up, the
    // dictionary already imported, a file-system error of the import).
    QCoro::Task<MdictBundle> importZipUrl(QUrl link, IsCancelled isCancelled, OnProgress onProgress);
    // The link of the interrupted download, when meta.json names one.
    std::optional<QUrl> pendingZipUrl();
    std::optional<MdictDownloadMeta> downloadMeta();
    QString downloadDirectory(); // not created here
    void setLinkOptions(MdictLinkOptions options) { m_linkOptions = std::move(options); }
    void setImportLimits(MdictImportLimits limits) { m_importLimits = std::move(limits); }
    // Free bytes where `path` lies (the limits' function, else the file system's); -1: unknown.
    qint64 freeSpace(const QString &path) const;
    const MdictLinkOptions &linkOptions() const { return m_linkOptions; }

    // The entries of a ZIP a dictionary import takes, read in a worker. `checkCancelled` (run on
    // this thread every `pollMs` while the worker lists) throws to stop the listing at once.
    static QCoro::Task<QList<MdictZip::Entry>> zipEntries(
        QString zipPath, std::function<void()> checkCancelled = {}, int pollMs = 50);
    // One entry into a new file, chunk by chunk in a worker; `checkCancelled` throws to stop.
    // With `sha256`, the lower-case hex SHA-256 of the written data, else an empty text.
    static QCoro::Task<QString> extractZipEntry(QString zipPath, MdictZip::Entry entry, QString targetPath,
        std::function<void()> checkCancelled, std::function<void(qint64)> onBytes, bool sha256 = false);

    QCoro::Task<std::optional<MdictEntry>> lookup(MdictBundle bundle, QString word);
    QCoro::Task<std::optional<MdictResource>> resource(MdictBundle bundle, QString reference);
    QCoro::Task<std::optional<QString>> audioPath(MdictBundle bundle, QString reference);

    // The shared opening of the reader of a file: header checks first, then the index parse in a
    // worker. A failed opening keeps failing until the path is closed.
    QFuture<std::shared_ptr<Quillmark>> readerAt(const QString &path);
    void closePath(const QString &path);
    void close();
    QStringList openPaths() const { return m_readers.keys(); }

    QString importFolder() const { return m_importFolder; }
    void setImportFolder(const QString &folder) { m_importFolder = folder; }

    // Called with the name of each step of a catalog write and import commit ("validated",
    // "pending-written", "pending-synced", "renamed", "committed"): a seam for crash tests.
    void setCommitHook(std::function<void(QStringView step)> hook) { m_commitHook = std::move(hook); }

    // A catalog `directory`: one plain folder name of the root, never "download" nor "set-aside".
    static bool isVersionFolderName(const QString &name);
    // A file name the catalog reads back as it is: one plain name that a resource reference
    // resolves to unchanged (no "%", ":", separators or control characters).
    static bool isStoredFileName(const QString &name);
    // The name a picked or zipped file is stored under: those characters become "_", so the name
    // keeps its length and extension. An empty text when even that is no stored name.
    static QString storedFileName(const QString &name);
    // Where load() moves the folders of catalog entries it could not read.
    QString setAsideDirectory();
    // The names of the entries whose folders the last loads set aside, once.
    QStringList takeSetAside() { return std::exchange(m_setAside, {}); }

    static constexpr qint64 kMaxHeaderLength = 1048576;

private:
    struct Validated {
        QString title;
        bool oxford = false;
    };
    QFuture<std::shared_ptr<Quillmark>> openReader(const QString &path);
    QString bundleFolder(const MdictBundle &bundle);
    // `kept`: folder name -> the entry's name (or the folder name) of each entry that did not read.
    QList<MdictBundle> parseCatalog(
        const QByteArray &json, QHash<QString, QString> *kept, bool *keepAll) const;
    void setAside(const QString &directory, const QString &name);
    void commitStep(QStringView step) const;
    QCoro::Task<Validated> validate(QString folder, QString mdx, QStringList names,
        std::function<void()> checkCancelled, OnProgress report);
    void rollback(const QString &folder);
    struct DownloadToken;
    QCoro::Task<> downloadZip(
        QUrl link, QString zipPath, std::shared_ptr<DownloadToken> token, OnProgress onProgress);
    void removeDownload();

    QHash<QString, QFuture<std::shared_ptr<Quillmark>>> m_readers;
    QString m_importFolder;
    QList<MdictBundle> m_catalog;
    QString m_root;
    std::function<void(QStringView)> m_commitHook;
    MdictLinkOptions m_linkOptions;
    MdictImportLimits m_importLimits;
    QStringList m_setAside;
};
