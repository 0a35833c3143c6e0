#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "services/dict/native_language_source.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"

// The subtitle settings panel: which pill of each row is selected and enabled, following the
// services as they change. It stores nothing itself; every tap goes to the owning service.
class SubtitleSettingsSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    // Stored names in pill order: "bilingual"... and "small", "standard", "large", "extraLarge".
    Q_PROPERTY(QStringList modeNames READ modeNames CONSTANT)
    Q_PROPERTY(QStringList sizeNames READ sizeNames CONSTANT)
    Q_PROPERTY(int mode READ mode NOTIFY settingsChanged)
    Q_PROPERTY(int textSize READ textSize NOTIFY settingsChanged)
    Q_PROPERTY(bool highlightEnabled READ highlightEnabled NOTIFY highlightChanged)
    Q_PROPERTY(bool wordSelected READ wordSelected NOTIFY highlightChanged)
    Q_PROPERTY(bool sentenceSelected READ sentenceSelected NOTIFY highlightChanged)
    Q_PROPERTY(bool showLanguageRow READ showLanguageRow CONSTANT)
    Q_PROPERTY(QStringList languageCodes READ languageCodes CONSTANT)
    Q_PROPERTY(QString nativeLang READ nativeLang NOTIFY languageChanged)
public:
    struct Language {
        NativeLanguageSource *source = nullptr;
        std::function<void(const QString &)> set; // empty: no language row
    };

    SubtitleSettingsSheetController(SubtitleSettingsService *settings, SubtitleController *subtitles,
        Language language, QObject *parent = nullptr);

    QStringList modeNames() const;
    QStringList sizeNames() const;
    int mode() const;
    int textSize() const;
    // Only with a subtitle controller whose loaded sentences carry word timings.
    bool highlightEnabled() const;
    bool wordSelected() const;
    bool sentenceSelected() const;
    bool showLanguageRow() const { return m_language.source && bool(m_language.set); }
    QStringList languageCodes() const { return { QStringLiteral("zh-Hans"), QStringLiteral("ja") }; }
    QString nativeLang() const;

    Q_INVOKABLE void chooseMode(int index);
    Q_INVOKABLE void chooseTextSize(int index);
    Q_INVOKABLE void chooseWordLevel(bool on);
    Q_INVOKABLE void chooseNativeLang(const QString &code);

Q_SIGNALS:
    void settingsChanged();
    void highlightChanged();
    void languageChanged();

private:
    QPointer<SubtitleSettingsService> m_settings;
    QPointer<SubtitleController> m_subtitles;
    Language m_language;
    QPointer<NativeLanguageSource> m_languageSource;
};
