#pragma once

#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "services/subtitle/transcription_controller.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AudioPlayerService;
class AuthController;
class DevModeService;
class NativeLanguageSource;
class ShowTranscribableStore;

// Which view fills the episode page's subtitle area, recomputed whenever a value it reads
// changes: the sign-in prompt, the artwork with the aligning chip, the transcription request
// (or unsupported) view, the artwork with a spinner or a retry chip, the teleprompter, or the
// list (headed by the no-translation hint when the mode wants a translation that is missing).
class SubtitleStageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SubtitleScreens.createStage")
    // "login", "aligning", "unsupported", "request", "basic", "teleprompter" or "list".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(int mode READ modeValue NOTIFY changed)
    Q_PROPERTY(double textScale READ textScale NOTIFY changed)
    Q_PROPERTY(bool wordLevel READ wordLevel NOTIFY changed)
    // "" (no hint), "noTranslation", "requested" or "prompt" (with the "translate now" link).
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY changed)
    // The translation key of the language the request headline names.
    Q_PROPERTY(QString translationLanguageKey READ translationLanguageKey NOTIFY changed)
    Q_PROPERTY(bool bookSpread READ bookSpread WRITE setBookSpread NOTIFY changed)
    Q_PROPERTY(bool teleprompter READ teleprompter WRITE setTeleprompter NOTIFY changed)
    Q_PROPERTY(bool translationBusy READ translationBusy NOTIFY changed)
    Q_PROPERTY(SubtitleController *subtitles READ subtitles CONSTANT)
    Q_PROPERTY(TranscriptionController *transcription READ transcription CONSTANT)
public:
    struct Services {
        AudioPlayerService *player = nullptr;
        SubtitleController *subtitles = nullptr;
        SubtitleSettingsService *settings = nullptr;
        AuthController *auth = nullptr; // none: nobody needs to sign in
        TranscriptionController *transcription = nullptr;
        ShowTranscribableStore *transcribable = nullptr;
        DevModeService *devMode = nullptr;
        NativeLanguageSource *language = nullptr; // none: "zh-Hans"
        // The developer's episode translation; none without the debug API.
        std::function<QCoro::Task<>(QString episodeId)> triggerTranslation;
        std::function<QCoro::Task<bool>()> requireLogin; // none: nothing happens
        std::function<QString()> debugToken; // none: the developer service's token
    };

    explicit SubtitleStageController(Services services, QObject *parent = nullptr);

    QString view() const { return m_view; }
    bool loading() const;
    bool loadFailed() const;
    SubtitleDisplayMode mode() const;
    int modeValue() const { return int(mode()); }
    double textScale() const;
    bool wordLevel() const;
    QString hint() const { return m_hint; }
    QString coverUrl() const;
    QString translationLanguageKey() const;
    bool bookSpread() const { return m_bookSpread; }
    void setBookSpread(bool on);
    bool teleprompter() const { return m_teleprompter; }
    void setTeleprompter(bool on);
    bool translationBusy() const { return m_busy; }
    SubtitleController *subtitles() const { return m_services.subtitles; }
    TranscriptionController *transcription() const { return m_services.transcription; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void signIn();
    // The hint's "translate now" link; failures come back as notice().
    Q_INVOKABLE void triggerTranslation();
    QCoro::Task<> runTranslationTrigger();

Q_SIGNALS:
    void changed();
    void notice(const QString &key);

private:
    void recompute();

    Services m_services;
    QString m_view;
    QString m_hint;
    bool m_bookSpread = false;
    bool m_teleprompter = false;
    bool m_busy = false;
};
