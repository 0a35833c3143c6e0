#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

class KeyValueStore;

namespace SubtitleSettingsTypes {
Q_NAMESPACE

enum class SubtitleDisplayMode { Bilingual, Original, Translation, Off };
Q_ENUM_NS(SubtitleDisplayMode)

enum class SubtitleTextSize { Small, Standard, Large, ExtraLarge };
Q_ENUM_NS(SubtitleTextSize)

} // namespace SubtitleSettingsTypes

using SubtitleSettingsTypes::SubtitleDisplayMode;
using SubtitleSettingsTypes::SubtitleTextSize;

namespace SubtitleDisplayModes {
// "bilingual", "original", "translation", "off" (case-sensitive).
QString storedValue(SubtitleDisplayMode mode);
QString labelKey(SubtitleDisplayMode mode); // "subtitle.mode.<stored value>"
// Only a string equal to a stored value names a member; anything else is Bilingual.
SubtitleDisplayMode fromStorage(const QJsonValue &value);
// True for the modes that show a translation.
bool wantsTranslation(SubtitleDisplayMode mode);
} // namespace SubtitleDisplayModes

namespace SubtitleTextSizes {
// "small", "standard", "large", "extraLarge".
QString storedValue(SubtitleTextSize size);
QString labelKey(SubtitleTextSize size); // "subtitle.textSize.<stored value>"
// Only a string equal to a stored value names a member; anything else is Standard.
SubtitleTextSize fromStorage(const QJsonValue &value);
// The factor the views multiply their base font sizes by: 0.88, 1.0, 1.15, 1.3.
double scale(SubtitleTextSize size);
} // namespace SubtitleTextSizes

// The listener's subtitle display choices, global to the installation and kept in the
// key-value store. The values are read once, at construction; each setter changes the value
// (and notifies) at once, then writes it; an unchanged value writes nothing.
class SubtitleSettingsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(SubtitleSettingsTypes::SubtitleDisplayMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool wordLevel READ wordLevel NOTIFY wordLevelChanged)
    Q_PROPERTY(SubtitleSettingsTypes::SubtitleTextSize textSize READ textSize NOTIFY textSizeChanged)
    Q_PROPERTY(double textScale READ textScale NOTIFY textSizeChanged)

public:
    static constexpr const char *modeKey = "subtitle.default_mode.v1";
    static constexpr const char *wordLevelKey = "subtitle.word_level_highlight.v1";
    static constexpr const char *textSizeKey = "subtitle.text_size.v1";

    // `store` may be null: the defaults then hold and nothing is written.
    explicit SubtitleSettingsService(KeyValueStore *store, QObject *parent = nullptr);

    SubtitleDisplayMode mode() const { return m_mode; }
    bool wordLevel() const { return m_wordLevel; }
    SubtitleTextSize textSize() const { return m_textSize; }
    double textScale() const { return SubtitleTextSizes::scale(m_textSize); }

    Q_INVOKABLE void setMode(SubtitleDisplayMode mode);
    Q_INVOKABLE void setWordLevel(bool on);
    Q_INVOKABLE void setTextSize(SubtitleTextSize size);

Q_SIGNALS:
    void modeChanged();
    void wordLevelChanged();
    void textSizeChanged();

private:
    KeyValueStore *m_store;
    SubtitleDisplayMode m_mode;
    bool m_wordLevel;
    SubtitleTextSize m_textSize;
};
