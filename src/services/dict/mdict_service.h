#pragma once

#include "services/dict/mdict/mdict_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AudioEngine;
class DictionarySettingsService;

// The imported MDict dictionaries as the lookup sees them: the selected bundle of the settings,
// looked up through the store.
class MdictService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadedChanged)
    Q_PROPERTY(int bundleCount READ bundleCount NOTIFY bundlesChanged)
public:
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
    // Releases the sound player.
    QCoro::Task<> onClose();

    // Re-reads the catalog. On success the load-failed flag clears and, when MDict is the
    // source and its selection names no listed bundle, the settings fall back to the default
    // dictionary; a broken catalog sets the load-failed flag and leaves the list empty. Either
    // way the service counts as loaded afterwards.
    QList<MdictBundle> reload();
    QList<MdictBundle> bundles() const;
    int bundleCount() const { return int(bundles().size()); }
    bool loaded() const { return m_loaded; }
    bool loadFailed() const { return m_loadFailed; }
    std::optional<MdictBundle> selectedBundle() const;

    std::optional<MdictBundle> bundleById(const QString &id) const;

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

private:
    QPointer<FileMdictStore> m_store;
    QPointer<DictionarySettingsService> m_settings;
    Audio m_audio;
    QPointer<AudioEngine> m_player;
    quint64 m_audioPlay = 0;
    bool m_loaded = false;
    bool m_loadFailed = false;
};
