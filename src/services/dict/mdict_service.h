#pragma once

#include "services/dict/mdict/mdict_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

class AudioEngine;
class DictionarySettingsService;

// The imported MDict dictionaries as the lookup sees them: the selected bundle of the settings,
// looked up through the store.
class MdictService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadedChanged)
    Q_PROPERTY(int bundleCount READ bundleCount NOTIFY bundlesChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(double importProgress READ importProgress NOTIFY importProgressChanged)
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY importProgressChanged)
public:
    // An import's body: given the cancel check and the progress sink, it ends with the new bundle.
    using ImportTask = std::function<QCoro::Task<MdictBundle>(
        FileMdictStore::IsCancelled isCancelled, FileMdictStore::OnProgress onProgress)>;

    // The MDict sound player. The player only opens local files in folders of its own, so a
    // sound is copied out of the dictionary into `playableDir` (one file, replaced each time).
    struct Audio {
        std::function<AudioEngine *()> player; // none: MDict sounds never play
        QString playableDir;
    };

    MdictService(FileMdictStore *store, DictionarySettingsService *settings, QObject *parent = nullptr);
    ~MdictService() override;
    void setAudio(Audio audio) { m_audio = std::move(audio); }

    // Starts the first reload.
    void onInit();
    // Stops a running import at its next check, releases the sound player and closes the readers.
    QCoro::Task<> onClose();

    // Re-reads the catalog. On success the load-failed flag clears and, when MDict is the
    // source and its selection names no listed bundle, the settings fall back to the default
    // dictionary; a broken catalog sets the load-failed flag and leaves the list empty. Either
    // way the service counts as loaded afterwards.
    QList<MdictBundle> reload();
    QList<MdictBundle> bundles() const;
    // The names of dictionaries whose catalog entries did not read (their folders were set aside,
    // in setAsideDirectory()), each given out once; setAsideChanged() tells of new ones.
    QStringList takeSetAside() { return std::exchange(m_setAside, {}); }
    bool hasSetAside() const { return !m_setAside.isEmpty(); }
    QString setAsideDirectory() const;
    int bundleCount() const { return int(bundles().size()); }
    bool loaded() const { return m_loaded; }
    bool loadFailed() const { return m_loadFailed; }
    std::optional<MdictBundle> selectedBundle() const;

    std::optional<MdictBundle> bundleById(const QString &id) const;

    // Makes the bundle the MDict selection (and MDict the source).
    void select(const MdictBundle &bundle);
    // Removes the bundle from the catalog and the disk; nothing while an import runs. When it was
    // the selection, the source falls back to the default dictionary (the stored id stays).
    // Catalog write failures propagate.
    QCoro::Task<> deleteBundle(MdictBundle bundle);
    // Stores the bundle's definition language; failures propagate.
    void setLanguage(const MdictBundle &bundle, DefinitionLanguage language);

    bool importing() const { return m_importing; }
    double importProgress() const { return m_importProgress; }
    QString importMessage() const { return m_importMessage; }
    Q_INVOKABLE void cancelImport() { m_cancelRequested = true; }
    // Files or one ZIP as a new dictionary, or (with `supplement`) resources for an imported one.
    // Raises MdictImportCancelled at once when an import runs or the catalog failed to load.
    QCoro::Task<MdictBundle> importFiles(QList<MdictPickedFile> files,
        FileMdictStore::ConfirmReplace confirmReplace, std::optional<MdictBundle> supplement = std::nullopt);
    // A ZIP from an https link (resumed when the last download of the same link was cut).
    QCoro::Task<MdictBundle> importZipUrl(QUrl link);
    std::optional<QUrl> pendingZipUrl() const;
    // The one way every import runs: one at a time, with its progress in the observables.
    QCoro::Task<MdictBundle> runImport(ImportTask task);

    // A request for an "mdict-resource://<id>/<path>" address of the bundle `bundleId`: the
    // resource with its MIME type, style sheets rewritten to resource addresses; none for
    // other bundles, other schemes, paths that leave the bundle, missing files and failures.
    QCoro::Task<std::optional<MdictResource>> serveResource(QString bundleId, QString url);

    // None when no bundle is selected or the word is not in it. Reader failures propagate.
    virtual QCoro::Task<std::optional<MdictEntry>> lookup(QString word);
    // Stops the current sound, then plays the bundle's "sound://" resource. False when the
    // sound is not in the dictionary or does not play; a play dropped by a newer call or by
    // stopAudio answers true (nothing is missing).
    virtual QCoro::Task<bool> playAudio(MdictBundle bundle, QString reference);
    // Drops a pending play and stops the sound; never fails.
    virtual QCoro::Task<> stopAudio();

Q_SIGNALS:
    void loadedChanged();
    void bundlesChanged();
    void importingChanged();
    void importProgressChanged();
    void setAsideChanged();

private:
    QPointer<FileMdictStore> m_store;
    QPointer<DictionarySettingsService> m_settings;
    Audio m_audio;
    QPointer<AudioEngine> m_player;
    quint64 m_audioPlay = 0;
    bool m_loaded = false;
    bool m_loadFailed = false;
    bool m_importing = false;
    bool m_cancelRequested = false;
    double m_importProgress = 0.0;
    QString m_importMessage = QStringLiteral("mdict.copying");
    QStringList m_setAside;
};
