#include "models/dict_entry.h"

#include "models/json_read.h"

using namespace Qt::StringLiterals;
using namespace JsonRead;

QString DictSources::wireValue(DictSource source)
{
    return isEcdict(source) ? u"ecdict"_s : u"llm"_s;
}

bool DictSources::isEcdict(DictSource source)
{
    return source == DictSource::EcdictOffline || source == DictSource::EcdictOnline;
}

DictSense DictSense::fromJson(const QJsonObject &json)
{
    DictSense s;
    s.partOfSpeech = text(json.value(u"part_of_speech"_s));
    s.definition = text(json.value(u"definition"_s));
    s.definitionEn = nullableText(json.value(u"definition_en"_s));
    s.example = nullableText(json.value(u"example"_s));
    s.exampleTranslation = nullableText(json.value(u"example_translation"_s));
    return s;
}

DictEntry DictEntry::fromJson(const QJsonObject &json, std::optional<DictSource> source)
{
    DictEntry e;
    e.word = text(json.value(u"word"_s));
    e.source = source.value_or(
        json.value(u"source"_s) == QJsonValue(u"ecdict"_s) ? DictSource::EcdictOnline : DictSource::Llm);
    const QJsonValue content = json.value(u"content"_s);
    for (const QJsonObject &o : objects(content.toObject().value(u"senses"_s)))
        e.senses.append(DictSense::fromJson(o));
    e.raw = json;
    return e;
}
