/*
 * Holds the dictionary preferences in memory, writes changes to the key-value store and moves the
 * source between ECDICT and the AI dictionary as circumstances change. onInit must run first: it
 * loads the stored values without emitting signals, then binds the services. From then on a change
 * of source, native language or offline status runs resolveEcdictSource, which may call setSource
 * and so trigger itself again until the source is settled. Without a store the setters still
 * change the values and emit, but nothing is kept.
 */
#include "services/dict/dictionary_settings_service.h"

#include "services/dict/local_dict_service.h"
#include "services/dict/native_language_source.h"
#include "services/storage/key_value_store.h"

using namespace Qt::StringLiterals;

DictionarySettingsService::DictionarySettingsService(
    KeyValueStore *store, LocalDictService *localDict, NativeLanguageSource *language, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_localDict(localDict)
    , m_language(language)
{ }

namespace {
QJsonValue stored(const QPointer<KeyValueStore> &store, const QString &key)
{
    // Undefined is neither a string nor equal to a boolean, so without a store the readers in
    // onInit fall back: enhanced and auto-pronounce on, clipboard lookup off.
    return store ? store->value(key) : QJsonValue(QJsonValue::Undefined);
}
} // namespace

void DictionarySettingsService::onInit()
{
    const QJsonValue source = stored(m_store, sourceKey);
    // A value that is not a string and a name that fromName does not know both lead to
    // defaultSource(), which uses the language service given to the constructor.
    m_source = (source.isString() ? DictSources::fromName(source.toString()) : std::nullopt)
                   .value_or(defaultSource());
    const QJsonValue mdict = stored(m_store, mdictIdKey);
    m_mdictId = mdict.isString() ? std::optional(mdict.toString()) : std::nullopt;
    // Only the stored boolean false turns these off, only a stored true turns the offer on.
    m_ecdictEnhanced = stored(m_store, ecdictEnhancedKey) != QJsonValue(false);
    m_autoPronounce = stored(m_store, autoPronounceKey) != QJsonValue(false);
    m_clipboardLookup = stored(m_store, clipboardLookupKey) == QJsonValue(true);
    m_accent = PronunciationAccents::fromStorage(stored(m_store, accentKey));
    m_initialized = true;
    bindAvailability(m_language, m_localDict);
}

void DictionarySettingsService::bindAvailability(NativeLanguageSource *language, LocalDictService *localDict)
{
    if (language)
        m_language = language;
    if (localDict)
        m_localDict = localDict;
    // Dropping the earlier connections lets this be called repeatedly without resolve running
    // several times per signal, and stops listening to a replaced service.
    for (const QMetaObject::Connection &c : std::as_const(m_binding))
        disconnect(c);
    m_binding.clear();
    const auto resolve = [this] { resolveEcdictSource(); };
    m_binding.append(connect(this, &DictionarySettingsService::sourceChanged, this, resolve));
    if (m_localDict)
        m_binding.append(connect(m_localDict, &LocalDictService::statusChanged, this, resolve));
    if (m_language)
        m_binding.append(connect(m_language, &NativeLanguageSource::nativeLanguageChanged, this, resolve));
    // Must follow the connections: the rule that leaves Llm sets only EcdictOnline and relies on
    // sourceChanged to run the rules again and reach EcdictOffline.
    resolveEcdictSource();
}

std::optional<QString> DictionarySettingsService::native() const
{
    return m_language ? m_language->nativeLanguage() : std::nullopt;
}

DictSource DictionarySettingsService::defaultSource() const
{
    if (!m_language)
        return DictSource::EcdictOnline;
    // An unknown language is an empty optional, which differs from "ja", so it gets EcdictOnline.
    return native() == u"ja"_s ? DictSource::Llm : DictSource::EcdictOnline;
}

void DictionarySettingsService::resolveEcdictSource()
{
    const std::optional<QString> lang = native();
    // A Chinese-speaking learner is served by ECDICT, not by the AI dictionary.
    if (m_source == DictSource::Llm && m_localDict && lang == u"zh-Hans"_s) {
        // The emitted sourceChanged re-enters this method before setSource returns. With a Ready
        // dictionary the source goes Llm, EcdictOnline, EcdictOffline within this one call, which
        // is why nothing more is done here.
        setSource(DictSource::EcdictOnline);
        return;
    }
    if (!DictSources::isEcdict(m_source))
        return;
    const bool ja = lang == u"ja"_s;
    // With no offline service there is no status to judge by, so the current ECDICT source stays.
    // This also guards the status() call below, which is reached only when ja is false and
    // m_localDict is therefore set.
    if (!m_localDict && !ja)
        return;
    DictSource wanted = DictSource::EcdictOnline;
    if (ja)
        wanted = DictSource::Llm;
    else if (m_localDict->status() == LocalDictStatus::Ready)
        wanted = DictSource::EcdictOffline;
    // This comparison ends the re-entry: the nested run finds the wanted source already set.
    if (wanted != m_source)
        setSource(wanted);
}

void DictionarySettingsService::useDefaultDictionary()
{
    // Once bound, a learner other than "ja" on EcdictOffline with a Ready dictionary passes
    // through EcdictOnline and back, so sourceChanged fires twice.
    setSource(native() == u"ja"_s ? DictSource::Llm : DictSource::EcdictOnline);
}

DictSource DictionarySettingsService::source() const
{
    return m_source;
}

void DictionarySettingsService::setSource(DictSource source)
{
    if (source == m_source)
        return;
    m_source = source;
    // The write has to come before the signal. A listener may set another source while the signal
    // is being emitted, and writing afterwards would overwrite that newer value with this older
    // one.
    if (m_store)
        m_store->setValue(sourceKey, DictSources::name(source));
    Q_EMIT sourceChanged();
}

void DictionarySettingsService::setEcdictEnhanced(bool on)
{
    if (on == m_ecdictEnhanced)
        return;
    m_ecdictEnhanced = on;
    Q_EMIT ecdictEnhancedChanged();
    if (m_store)
        m_store->setValue(ecdictEnhancedKey, on);
}

void DictionarySettingsService::setAutoPronounce(bool on)
{
    if (on == m_autoPronounce)
        return;
    m_autoPronounce = on;
    Q_EMIT autoPronounceChanged();
    if (m_store)
        m_store->setValue(autoPronounceKey, on);
}

void DictionarySettingsService::setClipboardLookup(bool on)
{
    if (on == m_clipboardLookup)
        return;
    m_clipboardLookup = on;
    Q_EMIT clipboardLookupChanged();
    if (m_store)
        m_store->setValue(clipboardLookupKey, on);
}

void DictionarySettingsService::setAccent(PronunciationAccent accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    Q_EMIT accentChanged();
    if (m_store)
        m_store->setValue(accentKey, PronunciationAccents::name(accent));
}

void DictionarySettingsService::setAccentName(const QString &name)
{
    setAccent(PronunciationAccents::fromStorage(name));
}

void DictionarySettingsService::setMdict(const QString &id)
{
    // Compared before the assignment below. An unset id differs from an empty one, so setting ""
    // for the first time still counts as a change.
    const bool changed = m_mdictId != id;
    m_mdictId = id;
    if (m_store)
        m_store->setValue(mdictIdKey, id);
    if (changed)
        Q_EMIT mdictIdChanged();
    // Comes last so that listeners of sourceChanged already see the new id. If MDict is already
    // selected this does nothing, and mdictIdChanged alone announces the switch.
    setSource(DictSource::Mdict);
}

QString DictionarySettingsService::dayText(const QDate &date)
{
    return u"%1-%2-%3"_s.arg(date.year()).arg(date.month()).arg(date.day());
}

bool DictionarySettingsService::shouldPromptDownload(const QDateTime &localNow) const
{
    const QJsonValue day = stored(m_store, promptDayKey);
    // A test for a different day, not a later one, so a clock set back to another day prompts
    // again. Both this and markDownloadPromptShown convert to local time first, so the texts
    // compare equal within one local day.
    return !day.isString() || day.toString() != dayText(localNow.toLocalTime().date());
}

void DictionarySettingsService::markDownloadPromptShown(const QDateTime &localNow)
{
    if (m_store)
        m_store->setValue(promptDayKey, dayText(localNow.toLocalTime().date()));
}
