#pragma once

#include "features/subtitle/subtitle_list_model.h"
#include "features/subtitle/subtitle_stage_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AudioPlayerService;
class AuthController;
class DevModeService;
class DictionaryPresenter;
class LanguageSettingsService;
class NoteController;
class PodcastDebugApi;
class PodcastExplainApi;
class QJSEngine;
class QQmlEngine;
class ShowTranscribableStore;
class SubtitleController;
class SubtitleSettingsService;
class TranscriptionController;

// What the subtitle stage and its list use of the service graph. A missing service leaves its
// feature out.
struct SubtitleScreensInputs {
    AudioPlayerService *player = nullptr;
    SubtitleController *subtitles = nullptr;
    SubtitleSettingsService *settings = nullptr;
    AuthController *auth = nullptr;
    TranscriptionController *transcription = nullptr;
    ShowTranscribableStore *transcribable = nullptr;
    DevModeService *devMode = nullptr;
    LanguageSettingsService *language = nullptr;
    PodcastDebugApi *debug = nullptr; // none: no translation trigger
    DictionaryPresenter *presenter = nullptr; // none: no word lookup
    NoteController *notes = nullptr; // none: no sentence notes
    PodcastExplainApi *explain = nullptr; // none: no explain sheet
    std::function<bool()> signedIn;
    std::function<QCoro::Task<bool>()> requireLogin; // none: always allowed
    Translator translate;
};

// The subtitle area's screens (the stage and its list, elements of the episode page); each
// controller belongs to `owner`. They are no pages: the reduced form, create<Thing>(owner).
// Built by the service graph; QML's `SubtitleScreens` singleton is the instance the graph built.
class SubtitleScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Set once the list's row has been made and drawn ahead of the first list
    // (SubtitleListWarmUp); once for the process, as every engine shares this instance.
    Q_PROPERTY(bool listWarmed READ listWarmed WRITE setListWarmed NOTIFY listWarmedChanged)
public:
    using Inputs = SubtitleScreensInputs;
    explicit SubtitleScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static SubtitleScreens *create(QQmlEngine *, QJSEngine *);
    static void install(SubtitleScreens *screens);
    static SubtitleScreens *installed();
    // What the controllers made from now on use; those made before keep theirs. For a tool or a
    // test that swaps in scripted services once the engine holds this instance.
    const Inputs &inputs() const { return m_in; }
    void setInputs(Inputs inputs);

    bool listWarmed() const { return m_listWarmed; }
    void setListWarmed(bool on)
    {
        if (m_listWarmed == on)
            return;
        m_listWarmed = on;
        Q_EMIT listWarmedChanged();
    }

    Q_INVOKABLE SubtitleStageController *createStage(QObject *owner) const;
    Q_INVOKABLE SubtitleListModel *createList(QObject *owner) const;

Q_SIGNALS:
    void listWarmedChanged();

private:
    Inputs m_in;
    bool m_listWarmed = false;
};
