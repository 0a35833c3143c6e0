#pragma once

#include "models/dict_entry.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class KeyValueStore;
class LocalDictService;
class NativeLanguageSource;

// The learner's dictionary choices, each kept in the key-value store, and the rules that keep
// the ECDICT source in step with the native language and the offline dictionary's status.
class DictionarySettingsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString source READ sourceName NOTIFY sourceChanged)
    Q_PROPERTY(QString mdictId READ mdictIdText NOTIFY mdictIdChanged)
    Q_PROPERTY(bool ecdictEnhanced READ ecdictEnhanced WRITE setEcdictEnhanced NOTIFY ecdictEnhancedChanged)
    Q_PROPERTY(bool autoPronounce READ autoPronounce WRITE setAutoPronounce NOTIFY autoPronounceChanged)
    Q_PROPERTY(
        bool clipboardLookup READ clipboardLookup WRITE setClipboardLookup NOTIFY clipboardLookupChanged)
    Q_PROPERTY(QString accent READ accentName NOTIFY accentChanged)
public:
    static inline const QString sourceKey = QStringLiteral("dictionary.source.v3");
    static inline const QString mdictIdKey = QStringLiteral("dictionary.mdict_id.v1");
    static inline const QString ecdictEnhancedKey = QStringLiteral("dictionary.ecdict_enhanced.v1");
    static inline const QString autoPronounceKey = QStringLiteral("dictionary.auto_pronounce.v1");
    static inline const QString clipboardLookupKey = QStringLiteral("dictionary.clipboard_lookup.v1");
    static inline const QString accentKey = QStringLiteral("dictionary.pronunciation_accent.v1");
    static inline const QString promptDayKey = QStringLiteral("dictionary.ecdict_prompt_day.v1");

    // `localDict` and `language` may be null (the source rules then have less to go on).
    DictionarySettingsService(KeyValueStore *store, LocalDictService *localDict,
        NativeLanguageSource *language, QObject *parent = nullptr);

    // Reads every key, then binds the services given to the constructor.
    void onInit();
    // Null keeps the service already held. Resolves the source at once.
    void bindAvailability(NativeLanguageSource *language, LocalDictService *localDict);
    void resolveEcdictSource();
    // llm for a "ja" learner, else ecdictOnline (the rules then move it to offline when ready).
    void useDefaultDictionary();

    DictSource source() const;
    std::optional<QString> mdictId() const { return m_mdictId; }
    bool ecdictEnhanced() const { return m_ecdictEnhanced; }
    bool autoPronounce() const { return m_autoPronounce; }
    bool clipboardLookup() const { return m_clipboardLookup; }
    PronunciationAccent accent() const { return m_accent; }

    // Each changes the value and writes its key only when the value differs.
    void setSource(DictSource source);
    void setEcdictEnhanced(bool on);
    void setAutoPronounce(bool on);
    void setClipboardLookup(bool on);
    void setAccent(PronunciationAccent accent);
    Q_INVOKABLE void setAccentName(const QString &name);
    // Always writes the id, then selects the MDict source.
    void setMdict(const QString &id);
    // Tells the source's listeners again, unchanged (a new version of the selected dictionary).
    void reannounceSource() { Q_EMIT sourceChanged(); }

    // The stored prompt day differs from the day of `localNow` (also when nothing is stored).
    bool shouldPromptDownload(const QDateTime &localNow) const;
    void markDownloadPromptShown(const QDateTime &localNow);
    // "2026-3-5": year, month and day without leading zeros.
    static QString dayText(const QDate &date);

    // The default source for the held language service: llm for "ja", else ecdictOnline.
    DictSource defaultSource() const;

Q_SIGNALS:
    void sourceChanged();
    void mdictIdChanged();
    void ecdictEnhancedChanged();
    void autoPronounceChanged();
    void clipboardLookupChanged();
    void accentChanged();

private:
    QString sourceName() const { return DictSources::name(source()); }
    QString mdictIdText() const { return m_mdictId.value_or(QString()); }
    QString accentName() const { return PronunciationAccents::name(m_accent); }
    std::optional<QString> native() const;

    QPointer<KeyValueStore> m_store;
    QPointer<LocalDictService> m_localDict;
    QPointer<NativeLanguageSource> m_language;
    QList<QMetaObject::Connection> m_binding;
    bool m_initialized = false;
    DictSource m_source = DictSource::EcdictOnline;
    std::optional<QString> m_mdictId;
    bool m_ecdictEnhanced = true;
    bool m_autoPronounce = true;
    bool m_clipboardLookup = false;
    PronunciationAccent m_accent = PronunciationAccent::American;
};
