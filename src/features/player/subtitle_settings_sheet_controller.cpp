/*
 * Maps the subtitle panel's rows to the services behind them. Reads take the current value from a
 * service on each call, and service signals are passed on as the panel's own. Choices are checked
 * and handed to the service, whose change signal then updates the panel, so no selection is kept
 * here. A null service gives default values and makes its row's choices do nothing.
 */
#include "subtitle_settings_sheet_controller.h"

#include "services/dict/native_language_source.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"

// The table's order gives both the names and the meaning of the index in `chooseMode`. `mode`
// returns the enum's number instead, so the two match only while the enum's values follow this
// order; the same holds for `sizes` and `textSize`.
static constexpr SubtitleDisplayMode modes[] = { SubtitleDisplayMode::Bilingual,
    SubtitleDisplayMode::Original, SubtitleDisplayMode::Translation, SubtitleDisplayMode::Off };
static constexpr SubtitleTextSize sizes[] = { SubtitleTextSize::Small, SubtitleTextSize::Standard,
    SubtitleTextSize::Large, SubtitleTextSize::ExtraLarge };

SubtitleSettingsSheetController::SubtitleSettingsSheetController(
    SubtitleSettingsService *settings, SubtitleController *subtitles, Language language, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_subtitles(subtitles)
    , m_language(std::move(language))
    , m_languageSource(m_language.source)
{
    if (m_settings) {
        connect(m_settings, &SubtitleSettingsService::modeChanged, this,
            &SubtitleSettingsSheetController::settingsChanged);
        connect(m_settings, &SubtitleSettingsService::textSizeChanged, this,
            &SubtitleSettingsSheetController::settingsChanged);
        // Word level shares a signal with `hasWordsChanged` because the selected highlight pill
        // depends on both.
        connect(m_settings, &SubtitleSettingsService::wordLevelChanged, this,
            &SubtitleSettingsSheetController::highlightChanged);
    }
    if (m_subtitles)
        connect(m_subtitles, &SubtitleController::hasWordsChanged, this,
            &SubtitleSettingsSheetController::highlightChanged);
    if (m_languageSource)
        connect(m_languageSource, &NativeLanguageSource::nativeLanguageChanged, this,
            &SubtitleSettingsSheetController::languageChanged);
}

QStringList SubtitleSettingsSheetController::modeNames() const
{
    QStringList out;
    for (SubtitleDisplayMode m : modes)
        out << SubtitleDisplayModes::storedValue(m);
    return out;
}

QStringList SubtitleSettingsSheetController::sizeNames() const
{
    QStringList out;
    for (SubtitleTextSize s : sizes)
        out << SubtitleTextSizes::storedValue(s);
    return out;
}

int SubtitleSettingsSheetController::mode() const
{
    // Without a settings service the row still shows a selection, bilingual.
    return m_settings ? int(m_settings->mode()) : int(SubtitleDisplayMode::Bilingual);
}

int SubtitleSettingsSheetController::textSize() const
{
    return m_settings ? int(m_settings->textSize()) : int(SubtitleTextSize::Standard);
}

bool SubtitleSettingsSheetController::highlightEnabled() const
{
    return m_subtitles && m_subtitles->hasWords();
}

bool SubtitleSettingsSheetController::wordSelected() const
{
    // Without word timings this and `sentenceSelected` are both false, so neither pill is
    // selected; with timings and settings exactly one is.
    return highlightEnabled() && m_settings && m_settings->wordLevel();
}

bool SubtitleSettingsSheetController::sentenceSelected() const
{
    return highlightEnabled() && m_settings && !m_settings->wordLevel();
}

QString SubtitleSettingsSheetController::nativeLang() const
{
    return m_languageSource ? m_languageSource->nativeLanguage().value_or(QString()) : QString();
}

void SubtitleSettingsSheetController::chooseMode(int index)
{
    // Four modes accept indexes 0 to 3; -1 or 4 is ignored.
    if (m_settings && index >= 0 && index < int(std::size(modes)))
        m_settings->setMode(modes[index]);
}

void SubtitleSettingsSheetController::chooseTextSize(int index)
{
    if (m_settings && index >= 0 && index < int(std::size(sizes)))
        m_settings->setTextSize(sizes[index]);
}

void SubtitleSettingsSheetController::chooseWordLevel(bool on)
{
    // While the row is disabled a tap must not overwrite the stored preference.
    if (m_settings && highlightEnabled())
        m_settings->setWordLevel(on);
}

void SubtitleSettingsSheetController::chooseNativeLang(const QString &code)
{
    // `showLanguageRow` ensures that `set` can be called, but it tests a raw pointer; the QPointer
    // check catches a source that has since been destroyed. Codes outside `languageCodes` are
    // dropped.
    if (showLanguageRow() && m_languageSource && languageCodes().contains(code))
        m_language.set(code);
}
