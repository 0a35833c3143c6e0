/*
 * Turns dictionary answers into entry records and gives the related enumerations their stored and
 * wire names. JSON text goes through a depth check and the parser, then through readers that give
 * each missing or mistyped field a default. Qt objects are written out as text and take the same
 * route, so both inputs are read by one set of rules. A sense made of plain strings skips that
 * round trip, and its shortcut has to give the same result as the slow path.
 */
#include "models/dict_entry.h"

#include "models/dict_entry_json.h"
#include "utils/text_spaces.h"

#include <QJsonDocument>

#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

// Not reversible: both ECDICT sources share one word, and Mdict comes out as "llm" too. To store a
// source and read it back, use name() and fromName().
QString DictSources::wireValue(DictSource source)
{
    return isEcdict(source) ? u"ecdict"_s : u"llm"_s;
}

bool DictSources::isEcdict(DictSource source)
{
    return source == DictSource::EcdictOffline || source == DictSource::EcdictOnline;
}

QString DictSources::name(DictSource source)
{
    switch (source) {
    case DictSource::EcdictOffline:
        return u"ecdictOffline"_s;
    case DictSource::EcdictOnline:
        return u"ecdictOnline"_s;
    case DictSource::Llm:
        return u"llm"_s;
    case DictSource::Mdict:
        break;
    }
    return u"mdict"_s;
}

std::optional<DictSource> DictSources::fromName(const QString &name)
{
    // Searches through name(), so the two can't drift apart in spelling. A new source has to be
    // added to this list, or its name reads back as none.
    for (DictSource s :
        { DictSource::EcdictOffline, DictSource::EcdictOnline, DictSource::Llm, DictSource::Mdict })
        if (DictSources::name(s) == name)
            return s;
    return std::nullopt;
}

QString DictErrorKinds::name(DictErrorKind kind)
{
    switch (kind) {
    case DictErrorKind::RateLimited:
        return u"rateLimited"_s;
    case DictErrorKind::Unavailable:
        return u"unavailable"_s;
    case DictErrorKind::Generic:
        return u"generic"_s;
    case DictErrorKind::LocalNotDownloaded:
        return u"localNotDownloaded"_s;
    case DictErrorKind::LocalMiss:
        break;
    }
    return u"localMiss"_s;
}

// The message is built once and kept as UTF-8 bytes, for example
// "DictLookupException(DictErrorKind.rateLimited)".
DictLookupException::DictLookupException(DictErrorKind kind)
    : m_kind(kind)
    , m_what(("DictLookupException(DictErrorKind." + DictErrorKinds::name(kind) + u")"_s).toUtf8())
{ }

QString PronunciationAccents::name(PronunciationAccent accent)
{
    return accent == PronunciationAccent::British ? u"british"_s : u"american"_s;
}

QString PronunciationAccents::languageTag(PronunciationAccent accent)
{
    return accent == PronunciationAccent::British ? u"en-GB"_s : u"en-US"_s;
}

// Anything but the exact string "british" gives American, including a value that was never stored.
PronunciationAccent PronunciationAccents::fromStorage(const QJsonValue &stored)
{
    return stored == QJsonValue(u"british"_s) ? PronunciationAccent::British : PronunciationAccent::American;
}

namespace {

// Returns a reference into the object, valid only while that object lives unchanged. The static
// null stands in for a missing key, so callers treat missing and null alike, and a value that
// isn't an object, such as a failed parse, seems to have no keys.
const json &member(const json &object, const char *name)
{
    static const json missing;
    if (!object.is_object())
        return missing;
    const auto it = object.find(name);
    return it == object.end() ? missing : *it;
}

// Required text: the text form, untrimmed; missing or null gives "".
QString requiredText(const json &object, const char *name)
{
    return DictEntryJson::text(member(object, name));
}

// Optional text: missing or null gives none; else the text form trimmed, empty giving none.
std::optional<QString> optionalText(const json &object, const char *name)
{
    const json &v = member(object, name);
    if (v.is_null())
        return std::nullopt;
    QString t = TextSpaces::trimmed(DictEntryJson::text(v));
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Elements that are blank after trimming are dropped and other types become text: [" a ", "",
// null, 3] gives "a" and "3". A value that isn't a list gives an empty one.
QStringList textList(const json &object, const char *name)
{
    const json &v = member(object, name);
    QStringList out;
    if (!v.is_array())
        return out;
    for (const json &e : v) {
        QString t = TextSpaces::trimmed(DictEntryJson::text(e));
        if (!t.isEmpty())
            out.append(std::move(t));
    }
    return out;
}

// Skips elements that aren't objects and keeps the order of the rest. An empty object still yields
// a record, filled with defaults.
template<typename T, typename Read> QList<T> recordList(const json &object, const char *name, Read read)
{
    const json &v = member(object, name);
    QList<T> out;
    if (!v.is_array())
        return out;
    for (const json &e : v)
        if (e.is_object())
            out.append(read(e));
    return out;
}

// An integer literal that fits 64 bits; 3.0, "3" and huge unsigned values give none.
std::optional<qint64> integer(const json &v)
{
    // The parser stores non-negative literals as unsigned, and is_number_integer() is true for
    // those too. So -5 is taken here and 7 by the next test, which refuses 9223372036854775808,
    // one above the largest signed value.
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(v.get<std::uint64_t>());
    return std::nullopt;
}

} // namespace

json DictEntryJson::parse(QByteArrayView text)
{
    // Writing a value back as text recurses, so values nested deeper than any entry needs
    // are refused rather than risking the stack. A scan is cheaper than a parser callback.
    constexpr int maxDepth = 64;
    // Counts open brackets: 64 levels pass and the 65th is refused. Brackets inside strings don't
    // count, so the scan also has to follow where strings begin and end.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the quote in \" doesn't end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The same discarded value that the parser gives for malformed text, so callers need
            // only one check.
            if (++depth > maxDepth)
                return json(json::value_t::discarded);
        } else if (c == ']' || c == '}') {
            // Unbalanced text can take the count below zero; the parser then rejects that text.
            --depth;
        }
    }
    // The last argument turns exceptions off, so malformed text gives a discarded value instead of
    // a throw.
    return json::parse(text.begin(), text.end(), nullptr, false);
}

// An object nested too deeply comes back discarded, and the readers then give a record of defaults
// rather than an error.
json DictEntryJson::fromQt(const QJsonObject &object)
{
    return parse(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Null gives an empty string and a string its own content. Other types keep their JSON spelling:
// true becomes "true" and [1,2] becomes "[1,2]".
QString DictEntryJson::text(const json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    // Numbers, booleans, objects and lists in their compact JSON form. Invalid UTF-8 cannot
    // reach here: the parser refuses it.
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

DictPhonetic DictEntryJson::phonetic(const json &j)
{
    return { optionalText(j, "label"), optionalText(j, "uk"), optionalText(j, "us") };
}

// The values are matched to the fields by position, as in the other record readers here. Swapping
// two of the same type would still compile, so keep them in the order the struct declares.
DictSense DictEntryJson::sense(const json &j)
{
    return { requiredText(j, "part_of_speech"), requiredText(j, "definition"),
        optionalText(j, "definition_en"), optionalText(j, "example"),
        optionalText(j, "example_translation") };
}

DictExample DictEntryJson::example(const json &j)
{
    return { requiredText(j, "text"), optionalText(j, "translation"), optionalText(j, "audio") };
}

DictPhrase DictEntryJson::phrase(const json &j)
{
    return { requiredText(j, "phrase"), optionalText(j, "meaning") };
}

DictInflection DictEntryJson::inflection(const json &j)
{
    return { optionalText(j, "label"), requiredText(j, "word") };
}

DictEntry DictEntryJson::entry(const json &j, std::optional<DictSource> source)
{
    DictEntry e;
    e.word = requiredText(j, "word");
    // A source passed by the caller wins. Otherwise "ecdict" means the online one and anything
    // else the LLM, so EcdictOffline and Mdict can come only from the caller.
    e.source
        = source.value_or(member(j, "source") == json("ecdict") ? DictSource::EcdictOnline : DictSource::Llm);
    // "lang" and "schema_version" are accepted and not kept.
    static const json emptyObject = json::object();
    // Without a content object, each field below reads from an empty one and takes its default;
    // the entry keeps its word and source. The empty object is static because c only refers to it.
    const json &contentValue = member(j, "content");
    const json &c = contentValue.is_object() ? contentValue : emptyObject;

    e.tags = textList(c, "tags");
    e.collins = integer(member(c, "collins"));
    // Only the JSON boolean true counts, not 1 or "true".
    e.oxford = member(c, "oxford") == json(true);
    e.baseForm = optionalText(c, "base_form");
    e.phonetics = recordList<DictPhonetic>(c, "phonetics", phonetic);
    e.senses = recordList<DictSense>(c, "senses", sense);
    e.etymology = optionalText(c, "etymology");
    e.wordFamily = textList(c, "word_family");
    e.synonyms = textList(c, "synonyms");
    e.phrases = recordList<DictPhrase>(c, "phrases", phrase);
    e.inflections = recordList<DictInflection>(c, "inflections", inflection);
    // The id belongs to the Glimra lexicon only when the content says it comes from there.
    if (member(c, "origin") == json("glimra"))
        e.glimraId = optionalText(c, "glimra_id");
    // Missing becomes 0 here, while a missing collins value stays none.
    e.media = integer(member(c, "media")).value_or(0);
    e.cefr = optionalText(c, "cefr");
    e.examples = recordList<DictExample>(c, "examples", example);
    e.antonyms = textList(c, "antonyms");
    e.tip = optionalText(c, "tip");
    e.note = optionalText(c, "note");
    return e;
}

DictPhonetic DictPhonetic::fromJson(const QJsonObject &json)
{
    return DictEntryJson::phonetic(DictEntryJson::fromQt(json));
}

namespace {

// A sense whose fields are all strings (or missing or null) with valid UTF-16, read straight
// from Qt's object: what the JSON round trip below gives for it, without writing and parsing
// the text again (20,000 saved words carry 40,000 senses).
std::optional<DictSense> plainSense(const QJsonObject &json)
{
    // The order matters: the return statement picks the values by index, 0 and 1 as required
    // texts, 2 to 4 as optional ones.
    static const char *const names[]
        = { "part_of_speech", "definition", "definition_en", "example", "example_translation" };
    QString values[std::size(names)];
    bool present[std::size(names)] = {};
    for (size_t i = 0; i < std::size(names); ++i) {
        const QJsonValue v = json.value(QLatin1StringView(names[i]));
        if (v.isNull() || v.isUndefined())
            continue;
        // Giving none here means "not plain", not a failure: the caller then takes the round trip,
        // which turns a number into its text.
        if (!v.isString())
            return std::nullopt;
        values[i] = v.toString();
        // A lone surrogate has no UTF-8 form, so such text is left to the round trip as well.
        if (!values[i].isValidUtf16())
            return std::nullopt;
        present[i] = true;
    }
    // Repeats the rule of optionalText: trimmed, with blank giving none. The two required texts
    // stay untrimmed, as in requiredText. Change these rules in both places.
    const auto optional = [&](size_t i) -> std::optional<QString> {
        if (!present[i])
            return std::nullopt;
        QString t = TextSpaces::trimmed(values[i]);
        return t.isEmpty() ? std::nullopt : std::optional<QString>(std::move(t));
    };
    return DictSense { values[0], values[1], optional(2), optional(3), optional(4) };
}

} // namespace

DictSense DictSense::fromJson(const QJsonObject &json)
{
    if (std::optional<DictSense> sense = plainSense(json))
        return std::move(*sense);
    return DictEntryJson::sense(DictEntryJson::fromQt(json));
}

DictExample DictExample::fromJson(const QJsonObject &json)
{
    return DictEntryJson::example(DictEntryJson::fromQt(json));
}

DictPhrase DictPhrase::fromJson(const QJsonObject &json)
{
    return DictEntryJson::phrase(DictEntryJson::fromQt(json));
}

DictInflection DictInflection::fromJson(const QJsonObject &json)
{
    return DictEntryJson::inflection(DictEntryJson::fromQt(json));
}

// Always gives an entry, if need be one with an empty word, whereas fromJsonText can give none.
DictEntry DictEntry::fromJson(const QJsonObject &json, std::optional<DictSource> source)
{
    return DictEntryJson::entry(DictEntryJson::fromQt(json), source);
}

std::optional<DictEntry> DictEntry::fromJsonText(QByteArrayView text, std::optional<DictSource> source)
{
    const json j = DictEntryJson::parse(text);
    // Covers malformed text, text nested too deeply and valid JSON that isn't an object, such as a
    // list. The text {} passes and gives an entry with an empty word.
    if (!j.is_object())
        return std::nullopt;
    return DictEntryJson::entry(j, source);
}

// True only if the base form really differs from the word, ignoring case: "run" for "running"
// counts, " Run " for "run" doesn't. The base is trimmed again here because the field can be set
// without going through the readers.
bool DictEntry::hasBaseForm() const
{
    if (!baseForm)
        return false;
    const QString base = TextSpaces::trimmed(*baseForm);
    return !base.isEmpty() && base.toLower() != word.toLower();
}

std::optional<QString> DictEntry::primaryPhonetic() const
{
    if (phonetics.isEmpty())
        return std::nullopt;
    const DictPhonetic &p = phonetics.first();
    // The American form goes first. If both are missing, the result is none, and later phonetics
    // aren't tried.
    return p.us ? p.us : p.uk;
}

// An ECDICT entry stops being plain once it has a glimraId, which the reader sets only if the
// content names the matching origin.
bool DictEntry::isPlainEcdict() const
{
    return DictSources::isEcdict(source) && !glimraId;
}
