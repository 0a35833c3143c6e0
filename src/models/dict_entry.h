#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Where a dictionary entry came from.
enum class DictSource { EcdictOffline, EcdictOnline, Llm, Mdict };

namespace DictSources {
// The lookup's wire value: both ECDICT sources are "ecdict", the others "llm".
QString wireValue(DictSource source);
bool isEcdict(DictSource source);
} // namespace DictSources

// One sense of an entry.
struct DictSense {
    QString partOfSpeech;
    QString definition;
    std::optional<QString> definitionEn;
    std::optional<QString> example;
    std::optional<QString> exampleTranslation;

    static DictSense fromJson(const QJsonObject &json);
};

// A dictionary entry as the backend's lookup answers it. The fields read here are the ones the
// lookup needs; the whole answer is kept in `raw` for the dictionary's own reader.
struct DictEntry {
    QString word;
    DictSource source = DictSource::Llm;
    QList<DictSense> senses;
    QJsonObject raw; // the answer's data, unchanged

    // "source" "ecdict" gives EcdictOnline, anything else Llm, unless `source` is given.
    static DictEntry fromJson(const QJsonObject &json, std::optional<DictSource> source = std::nullopt);
};
