#pragma once

#include "quillmark/quillmark.h"

#include <QCoro/QCoroTask>
#include <QException>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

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
    bool operator==(const MdictBundle &) const = default;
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

// A file the store will not open; `key` names the user-facing text.
class MdictImportException : public QException {
public:
    explicit MdictImportException(QString key, QStringList params = {});
    QString key() const { return m_key; }
    QStringList params() const { return m_params; }
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    MdictImportException *clone() const override { return new MdictImportException(*this); }

private:
    QString m_key;
    QStringList m_params;
    QByteArray m_what;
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

// Imported dictionaries on disk: one folder per bundle under the root, listed in "catalog.json".
// Readers open on first use, shared by every caller of the same path, and stay open until a lookup
// in another bundle or close().
class FileMdictStore : public QObject {
    Q_OBJECT
public:
    // `root` is made on first use; the app's is "mdict" in the application support folder
    // (folderIn).
    explicit FileMdictStore(QString root, QObject *parent = nullptr);
    static QString folderIn(const QString &supportDir);
    ~FileMdictStore() override;

    QString root();
    QList<MdictBundle> catalog() const { return m_catalog; }

    // Reads the catalog and removes folders it does not name. Throws MdictCatalogException.
    QList<MdictBundle> load();
    // Writes the catalog ("catalog.pending", then renamed) and keeps it in memory.
    void save(const QList<MdictBundle> &bundles);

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

    static constexpr qint64 kMaxHeaderLength = 1048576;

private:
    QFuture<std::shared_ptr<Quillmark>> openReader(const QString &path);
    QString bundleFolder(const MdictBundle &bundle);

    QHash<QString, QFuture<std::shared_ptr<Quillmark>>> m_readers;
    QString m_importFolder;
    QList<MdictBundle> m_catalog;
    QString m_root;
};
