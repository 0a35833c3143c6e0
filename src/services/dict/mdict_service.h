#pragma once

#include "services/dict/mdict/mdict_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

class DictionarySettingsService;

// The imported MDict dictionaries as the lookup sees them: the selected bundle of the settings,
// looked up through the store.
class MdictService : public QObject {
    Q_OBJECT
public:
    MdictService(FileMdictStore *store, DictionarySettingsService *settings, QObject *parent = nullptr);

    // Re-reads the catalog; a broken catalog leaves the list empty.
    QList<MdictBundle> reload();
    std::optional<MdictBundle> selectedBundle() const;

    std::optional<MdictBundle> bundleById(const QString &id) const;

    // A request for an "mdict-resource://<id>/<path>" address of the bundle `bundleId`: the
    // resource with its MIME type, style sheets rewritten to resource addresses; none for
    // other bundles, other schemes, paths that leave the bundle, missing files and failures.
    QCoro::Task<std::optional<MdictResource>> serveResource(QString bundleId, QString url);

    // None when no bundle is selected or the word is not in it. Reader failures propagate.
    virtual QCoro::Task<std::optional<MdictEntry>> lookup(QString word);
    // True when the sound was found and handed to the player.
    virtual QCoro::Task<bool> playAudio(MdictBundle bundle, QString reference);
    virtual QCoro::Task<> stopAudio();

private:
    QPointer<FileMdictStore> m_store;
    QPointer<DictionarySettingsService> m_settings;
};
