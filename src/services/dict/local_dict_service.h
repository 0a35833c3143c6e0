#pragma once

#include "models/dict_entry.h"
#include "services/dict/local_dict_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <optional>

enum class LocalDictStatus { NotDownloaded, Downloading, Ready };

// How a download call ended. AlreadyRunning is a refusal, not a failure: the running download
// goes on and its end changes the status.
enum class LocalDictDownloadOutcome { Installed, AlreadyRunning, Failed, Cancelled };

// The offline English-Chinese dictionary: its status, lookups, download and deletion.
class LocalDictService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qint64 sizeBytes READ sizeBytesOrZero NOTIFY sizeChanged)
public:
    static constexpr const char *archivePath = "/storage/apps/merlowave/dict/ecdict-v2.db.gz";

    // `downloadHost` is the dictionary download host; the archive path is fixed.
    LocalDictService(LocalDictStoreImpl::Options storeOptions, QUrl downloadHost, QObject *parent = nullptr);
    ~LocalDictService() override;

    static QUrl archiveUrl(const QUrl &host);
    static QUrl sidecarUrl(const QUrl &host); // the archive's address + ".sha256"

    // Checks the file at once (a file test, no reading).
    void onInit();
    void refreshStatus();

    LocalDictStatus status() const { return m_status; }
    bool isReady() const { return m_status == LocalDictStatus::Ready; }
    double progress() const { return m_progress; }
    std::optional<qint64> sizeBytes() const { return m_size; }

    // Absent unless ready and a row matches. With `enhanced` the Glimra row of the word comes
    // first, then the ECDICT row, then (unless `exact`) the Glimra row of its base form.
    // A Glimra row that does not read is passed over (logged) when the ECDICT row answers; a
    // database failure, or an unreadable row with nothing else, is logged and rethrown
    // (LocalDictError).
    std::optional<DictEntry> lookup(const QString &word, bool enhanced, bool exact = false);

    QCoro::Task<LocalDictDownloadOutcome> download();
    void cancelDownload();
    // Closes and deletes the installed file.
    void remove();

    static DictEntry mapRow(const LocalDictRow &row);
    // Throws LocalDictRowError when the content is not a JSON object.
    static DictEntry mapGlimraRow(const LocalGlimraRow &row);
    static QList<DictSense> parseSenses(const QString &translation);

    LocalDictStoreImpl &store() { return m_store; }

Q_SIGNALS:
    void statusChanged();
    void progressChanged();
    void sizeChanged();

private:
    int statusValue() const { return int(m_status); }
    qint64 sizeBytesOrZero() const { return m_size.value_or(0); }
    void setStatus(LocalDictStatus status);
    void setProgress(double progress);
    void setSize(std::optional<qint64> size);
    std::optional<DictEntry> lookupGlimra(const QString &word);

    LocalDictStoreImpl m_store;
    QUrl m_host;
    LocalDictStatus m_status = LocalDictStatus::NotDownloaded;
    double m_progress = 0;
    std::optional<qint64> m_size;
};
