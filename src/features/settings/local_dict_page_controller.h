#pragma once

#include "features/screen_lookup/screen_lookup_section_controller.h"
#include "features/settings/mdict_rows_controller.h"
#include "services/dict/local_dict_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DictionarySettingsService;
class MdictService;
class NativeLanguageSource;
class ScreenLookupController;

// The dictionary settings page: which source the learner uses (the offline ECDICT tile for
// Simplified Chinese speakers, the LLM tile for everyone else), the offline database's
// download and deletion, and the lookup options. It holds no state of its own: every value
// comes from the services and follows them, also while a download runs after the page was
// left and entered again.
class LocalDictPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app makes the page's controller")
    Q_PROPERTY(bool chineseLearner READ chineseLearner NOTIFY changed)
    Q_PROPERTY(bool ecdictSelected READ ecdictSelected NOTIFY changed)
    Q_PROPERTY(bool llmSelected READ llmSelected NOTIFY changed)
    // "notDownloaded", "downloading" or "ready".
    Q_PROPERTY(QString offlineStatus READ offlineStatus NOTIFY changed)
    Q_PROPERTY(int progressPercent READ progressPercent NOTIFY changed)
    Q_PROPERTY(bool ecdictEnhanced READ ecdictEnhanced NOTIFY changed)
    Q_PROPERTY(bool autoPronounce READ autoPronounce NOTIFY changed)
    Q_PROPERTY(bool clipboardLookup READ clipboardLookup NOTIFY changed)
    Q_PROPERTY(QString accent READ accent NOTIFY changed)
    Q_PROPERTY(bool clipboardAvailable READ clipboardAvailable CONSTANT)
    Q_PROPERTY(bool mdictAvailable READ mdictAvailable CONSTANT)
    Q_PROPERTY(bool screenLookupAvailable READ screenLookupAvailable CONSTANT)
    // The screen lookup section's own controller; null without a screen lookup controller.
    Q_PROPERTY(ScreenLookupSectionController *screenLookupSection READ screenLookupSection CONSTANT)
    Q_PROPERTY(bool definitionLanguageSlot READ definitionLanguageSlot NOTIFY changed)
    // The imported dictionaries' rows; null without the MDict service.
    Q_PROPERTY(MdictRowsController *mdictRows READ mdictRows CONSTANT)
public:
    struct Services {
        QPointer<DictionarySettingsService> settings;
        QPointer<LocalDictService> localDict;
        QPointer<NativeLanguageSource> language;
        QPointer<MdictService> mdict; // none: no MDict rows
        bool clipboardLookup = false; // the clipboard service is registered
        QPointer<ScreenLookupController> screenLookup; // none: no screen lookup section
        // None: the offline dictionary's own download.
        std::function<QCoro::Task<LocalDictDownloadOutcome>()> download;
    };
    explicit LocalDictPageController(Services services, QObject *parent = nullptr);

    bool chineseLearner() const;
    bool ecdictSelected() const;
    bool llmSelected() const;
    QString offlineStatus() const;
    int progressPercent() const;
    bool ecdictEnhanced() const;
    bool autoPronounce() const;
    bool clipboardLookup() const;
    QString accent() const;
    bool clipboardAvailable() const { return m_services.clipboardLookup; }
    bool mdictAvailable() const { return !m_services.mdict.isNull(); }
    bool screenLookupAvailable() const { return m_screenLookupSection != nullptr; }
    ScreenLookupSectionController *screenLookupSection() const { return m_screenLookupSection; }
    // The source is an imported Oxford dictionary: its definition-language row goes here.
    bool definitionLanguageSlot() const;

    // The ECDICT tile: nothing while selected; else the offline source when it is ready,
    // the online one otherwise.
    Q_INVOKABLE void tapEcdict();
    Q_INVOKABLE void tapLlm();
    // Online source at once, then the download; the offline source after it succeeded.
    // Emits downloadFailed() when it failed while the page is shown.
    Q_INVOKABLE void downloadAndUse();
    QCoro::Task<> runDownloadAndUse();
    // Deletes the offline database; an ECDICT source becomes the online one.
    Q_INVOKABLE void deleteOffline();
    Q_INVOKABLE void setEcdictEnhanced(bool on);
    Q_INVOKABLE void setAutoPronounce(bool on);
    Q_INVOKABLE void setClipboardLookup(bool on);
    // "american" or "british".
    Q_INVOKABLE void setAccent(const QString &name);
    Q_INVOKABLE void setShown(bool shown);
    MdictRowsController *mdictRows() const { return m_mdictRows; }

Q_SIGNALS:
    void changed();
    void downloadFailed();

private:
    DictSource source() const;

    Services m_services;
    ScreenLookupSectionController *m_screenLookupSection = nullptr;
    MdictRowsController *m_mdictRows = nullptr;
    bool m_shown = true;
};
