#pragma once

// The one reader of the entry's JSON form, on nlohmann::json because the rules depend on the
// kind of a literal (collins 3 is kept, 3.0 is not) and Qt's reader loses it.

#include "models/dict_entry.h"

#include <nlohmann/json.hpp>

namespace DictEntryJson {

// Decodes JSON text; a discarded value (is_discarded()) when it does not parse.
nlohmann::json parse(QByteArrayView text);
// Qt JSON to the same form (integral numbers stay integers).
nlohmann::json fromQt(const QJsonObject &json);

DictEntry entry(const nlohmann::json &json, std::optional<DictSource> source = std::nullopt);
DictSense sense(const nlohmann::json &json);
DictPhonetic phonetic(const nlohmann::json &json);
DictExample example(const nlohmann::json &json);
DictPhrase phrase(const nlohmann::json &json);
DictInflection inflection(const nlohmann::json &json);

// The value's text form: strings as they are, numbers in decimal, booleans "true"/"false",
// objects and lists as compact JSON, null as "".
QString text(const nlohmann::json &value);

} // namespace DictEntryJson
