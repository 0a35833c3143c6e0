#pragma once

#include "models/dict_entry.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <optional>

// What the card shows of an entry, as plain values: phonetic lines, senses and the extra
// sections with their word chips. Texts that are translated are given as their keys; a key
// that the tables do not hold (a caption from the backend) shows as it is.
namespace DictionaryCardContent {

// "/ ˈwɜːd /  " -> "/ˈwɜːd/": the slashes and blanks at both ends go, then one slash each side.
QString slashPhonetic(const QString &text);

struct PhoneticPart {
    QString labelKey; // "dict.phonetic.us" / "dict.phonetic.uk"
    QString text; // between slashes
    PronunciationAccent accent = PronunciationAccent::American;
    bool operator==(const PhoneticPart &) const = default;
};

// One line per phonetic that has a part left; only the first phonetic's line carries the
// speaker buttons (two parts: one per accent; one part: one that follows the setting) and the
// CEFR level of a Glimra entry.
struct PhoneticLine {
    QString label; // the phonetic's own label, may be empty
    QList<PhoneticPart> parts;
    bool speakers = false;
    QString cefr;
    bool operator==(const PhoneticLine &) const = default;
};
QList<PhoneticLine> phoneticLines(const DictEntry &entry, PronunciationAccent setting);

// The single line of a plain ECDICT entry: the primary phonetic and its labels (tag keys,
// the Collins stars, the Oxford key).
struct PlainPhonetic {
    QString text; // slashed, empty when the entry has none
    QStringList labels; // "dict.tag.cet4", "★★★", "dict.tag.oxford"
    bool operator==(const PlainPhonetic &) const = default;
};
PlainPhonetic plainPhonetic(const DictEntry &entry);

struct Chip {
    QString word;
    QString labelKey; // small label before the word; empty for none
    bool highlighted = false;
    bool operator==(const Chip &) const = default;
};

enum class SectionKind { Examples, Text, Chips, Phrases };
struct Section {
    QString labelKey;
    SectionKind kind = SectionKind::Text;
    QString text; // Text
    QList<Chip> chips; // Chips and Phrases (the phrase as a highlighted chip)
    QStringList meanings; // Phrases: one per chip, may be empty
    bool operator==(const Section &) const = default;
};
// The sections under the senses, in their fixed order, each only when it has content.
QList<Section> sections(const DictEntry &entry);

// The outside dictionaries' pages for a word (the word is one query component).
QUrl youdaoUrl(const QString &word);
QUrl icibaUrl(const QString &word);
inline const char *youdaoTitle()
{
    return "有道词典";
}
inline const char *icibaTitle()
{
    return "金山词霸";
}

// QML forms of the values above.
QVariantList toVariant(const QList<PhoneticLine> &lines);
QVariantList toVariant(const QList<Section> &sections, const QList<DictExample> &examples);

} // namespace DictionaryCardContent
