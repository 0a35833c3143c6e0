/*
 * Translates the subtitle choices between enum values and stored strings, and holds the current
 * ones for the interface. Reading walks a table and compares with storedValue, so one switch
 * defines both directions. The constructor loads through the same functions, and a setter saves
 * what they will read at the next start.
 */
#include "services/subtitle/subtitle_settings_service.h"

#include "services/storage/key_value_store.h"

using namespace Qt::StringLiterals;

namespace {

// fromStorage searches this list, so a new mode needs an entry here and its own case in
// storedValue; without either, a saved choice reads back as Bilingual.
constexpr SubtitleDisplayMode allModes[] = { SubtitleDisplayMode::Bilingual, SubtitleDisplayMode::Original,
    SubtitleDisplayMode::Translation, SubtitleDisplayMode::Off };
constexpr SubtitleTextSize allSizes[] = { SubtitleTextSize::Small, SubtitleTextSize::Standard,
    SubtitleTextSize::Large, SubtitleTextSize::ExtraLarge };

// Without a store the result is Undefined, which is neither a string nor equal to false, so the
// mode and size fall to their defaults and word level is on.
QJsonValue stored(KeyValueStore *store, const char *key)
{
    return store ? store->value(QString::fromLatin1(key)) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

QString SubtitleDisplayModes::storedValue(SubtitleDisplayMode mode)
{
    switch (mode) {
    case SubtitleDisplayMode::Original:
        return u"original"_s;
    case SubtitleDisplayMode::Translation:
        return u"translation"_s;
    case SubtitleDisplayMode::Off:
        return u"off"_s;
    // Bilingual shares this branch, so a value outside the enum gets the same string as the
    // fallback of fromStorage.
    default:
        return u"bilingual"_s;
    }
}

QString SubtitleDisplayModes::labelKey(SubtitleDisplayMode mode)
{
    return u"subtitle.mode."_s + storedValue(mode);
}

SubtitleDisplayMode SubtitleDisplayModes::fromStorage(const QJsonValue &value)
{
    if (value.isString())
        for (SubtitleDisplayMode m : allModes)
            if (value.toString() == storedValue(m))
                return m;
    return SubtitleDisplayMode::Bilingual;
}

bool SubtitleDisplayModes::wantsTranslation(SubtitleDisplayMode mode)
{
    return mode == SubtitleDisplayMode::Bilingual || mode == SubtitleDisplayMode::Translation;
}

QString SubtitleTextSizes::storedValue(SubtitleTextSize size)
{
    switch (size) {
    case SubtitleTextSize::Small:
        return u"small"_s;
    case SubtitleTextSize::Large:
        return u"large"_s;
    case SubtitleTextSize::ExtraLarge:
        return u"extraLarge"_s;
    default:
        return u"standard"_s;
    }
}

QString SubtitleTextSizes::labelKey(SubtitleTextSize size)
{
    return u"subtitle.textSize."_s + storedValue(size);
}

SubtitleTextSize SubtitleTextSizes::fromStorage(const QJsonValue &value)
{
    if (value.isString())
        for (SubtitleTextSize s : allSizes)
            if (value.toString() == storedValue(s))
                return s;
    return SubtitleTextSize::Standard;
}

double SubtitleTextSizes::scale(SubtitleTextSize size)
{
    switch (size) {
    case SubtitleTextSize::Small:
        return 0.88;
    case SubtitleTextSize::Large:
        return 1.15;
    case SubtitleTextSize::ExtraLarge:
        return 1.3;
    default:
        return 1.0;
    }
}

SubtitleSettingsService::SubtitleSettingsService(KeyValueStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_mode(SubtitleDisplayModes::fromStorage(stored(store, modeKey)))
    // Off only for the boolean false: "false" or 0 from an older writer leaves it on.
    , m_wordLevel(stored(store, wordLevelKey) != QJsonValue(false))
    , m_textSize(SubtitleTextSizes::fromStorage(stored(store, textSizeKey)))
{ }

void SubtitleSettingsService::setMode(SubtitleDisplayMode mode)
{
    if (mode == m_mode)
        return;
    // Set before the signal, so a slot that reads mode() sees the new value, and a slot that sets
    // the same mode again returns at the test above.
    m_mode = mode;
    Q_EMIT modeChanged();
    if (m_store)
        m_store->setValue(QString::fromLatin1(modeKey), SubtitleDisplayModes::storedValue(mode));
}

void SubtitleSettingsService::setWordLevel(bool on)
{
    if (on == m_wordLevel)
        return;
    m_wordLevel = on;
    Q_EMIT wordLevelChanged();
    if (m_store)
        m_store->setValue(QString::fromLatin1(wordLevelKey), on);
}

void SubtitleSettingsService::setTextSize(SubtitleTextSize size)
{
    if (size == m_textSize)
        return;
    m_textSize = size;
    // textScale notifies through this signal too, as it is computed from m_textSize on each read.
    Q_EMIT textSizeChanged();
    if (m_store)
        m_store->setValue(QString::fromLatin1(textSizeKey), SubtitleTextSizes::storedValue(size));
}
