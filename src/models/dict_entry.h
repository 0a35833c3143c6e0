#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

struct MdictEntry; // services/dict/mdict/mdict_store.h: only the MDict source fills it

// Where a dictionary entry came from. The member names are the stored form.
enum class DictSource { EcdictOffline, EcdictOnline, Llm, Mdict };

namespace DictSources {
// The lookup's wire value: both ECDICT sources are "ecdict", the others "llm".
QString wireValue(DictSource source);
bool isEcdict(DictSource source);
// "ecdictOffline", "ecdictOnline", "llm", "mdict".
QString name(DictSource source);
// Exact member names only.
std::optional<DictSource> fromName(const QString &name);
} // namespace DictSources

// Why a lookup gave no entry. The order is relied on by index.
enum class DictErrorKind { RateLimited, Unavailable, Generic, LocalNotDownloaded, LocalMiss };

namespace DictErrorKinds {
QString name(DictErrorKind kind); // "rateLimited", ...
} // namespace DictErrorKinds

// The one failure a lookup lets through to its callers.
class DictLookupException : public std::exception {
public:
    explicit DictLookupException(DictErrorKind kind);
    DictErrorKind kind() const { return m_kind; }
    // "DictLookupException(DictErrorKind.localMiss)"
    const char *what() const noexcept override { return m_what.constData(); }

private:
    DictErrorKind m_kind;
    QByteArray m_what;
};

enum class PronunciationAccent { American, British };

namespace PronunciationAccents {
QString name(PronunciationAccent accent); // "american", "british"
QString languageTag(PronunciationAccent accent); // "en-US", "en-GB"
// The stored value: exactly "british" gives British, anything else (absent included) American.
PronunciationAccent fromStorage(const QJsonValue &stored);
} // namespace PronunciationAccents

// JSON readers of the records: every fromJson takes an object and never fails on content.
// The QJsonObject forms exist for callers that already hold Qt JSON; Qt cannot tell 3 from
// 3.0, so answers whose literal kinds matter are read from their text (fromJsonText) or from
// nlohmann::json (models/dict_entry_json.h).

struct DictPhonetic {
    std::optional<QString> label;
    std::optional<QString> uk;
    std::optional<QString> us;

    static DictPhonetic fromJson(const QJsonObject &json);
    bool operator==(const DictPhonetic &) const = default;
};

struct DictSense {
    QString partOfSpeech;
    QString definition;
    std::optional<QString> definitionEn;
    std::optional<QString> example;
    std::optional<QString> exampleTranslation;

    static DictSense fromJson(const QJsonObject &json);
    bool operator==(const DictSense &) const = default;
};

struct DictExample {
    QString text;
    std::optional<QString> translation;
    std::optional<QString> audio; // the Glimra clip: "ex" or "ex2"

    static DictExample fromJson(const QJsonObject &json);
    bool operator==(const DictExample &) const = default;
};

struct DictPhrase {
    QString phrase;
    std::optional<QString> meaning;

    static DictPhrase fromJson(const QJsonObject &json);
    bool operator==(const DictPhrase &) const = default;
};

struct DictInflection {
    std::optional<QString> label; // a translation key ("dict.exchange.p") or a caption
    QString word;

    static DictInflection fromJson(const QJsonObject &json);
    bool operator==(const DictInflection &) const = default;
};

// One dictionary entry, whatever its source. Built once, then only read.
struct DictEntry {
    QString word;
    DictSource source = DictSource::Llm;
    std::shared_ptr<const MdictEntry> mdict; // source Mdict only
    std::optional<QString> baseForm;
    QList<DictPhonetic> phonetics;
    QList<DictSense> senses;
    std::optional<QString> etymology;
    QStringList wordFamily;
    QStringList synonyms;
    QList<DictPhrase> phrases;
    QList<DictInflection> inflections;
    QStringList tags;
    std::optional<qint64> collins;
    bool oxford = false;
    std::optional<QString> glimraId;
    qint64 media = 0; // GlimraMedia bits
    std::optional<QString> cefr;
    QList<DictExample> examples;
    QStringList antonyms;
    std::optional<QString> tip;
    std::optional<QString> note;

    // The trimmed base form is not empty and differs, ignoring case, from the word.
    bool hasBaseForm() const;
    // The first phonetic's US form, else its UK form.
    std::optional<QString> primaryPhonetic() const;
    // An ECDICT entry without Glimra content.
    bool isPlainEcdict() const;

    // "source" "ecdict" gives EcdictOnline, anything else Llm, unless `source` is given.
    static DictEntry fromJson(const QJsonObject &json, std::optional<DictSource> source = std::nullopt);
    // The same from JSON text; none when the text is not a JSON object.
    static std::optional<DictEntry> fromJsonText(
        QByteArrayView json, std::optional<DictSource> source = std::nullopt);
};
