/*
 * Turns the loosely typed maps that describe a lookup card and its look into typed values, and
 * turns those values into maps again with a null for each absent optional. Reading is lenient: a
 * missing or wrongly typed field falls back to a default or stays absent, so one bad field does
 * not reject the whole card. The two fromMap functions go through the small readers in the
 * anonymous namespace, which rest on Payload for single fields and check list types themselves.
 * The qHash overloads feed each result into the next as its seed. Nothing here keeps state between
 * calls.
 */
#include "screen_lookup_state.h"

#include "payload.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Mixes in whether a value is present as well as the value, so an absent field and a present one
// take different paths. The result serves as the seed for the next field, which is how the qHash
// overloads below chain their optional members.
template<typename T> size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

// For fields where absence has a meaning of its own: nullopt is kept in the struct and later
// leaves as null through orNull.
std::optional<QString> optionalString(const QVariantMap &map, const QString &key)
{
    return Payload::string(map, key);
}

// For required texts: absence is folded into an empty string, so callers cannot tell a missing
// field from an empty one.
QString text(const QVariantMap &map, const QString &key)
{
    return Payload::string(map, key).value_or(QString());
}

// A list taken as a whole: every element must be a map, else the list counts as missing.
std::optional<QList<QVariantMap>> mapList(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    QList<QVariantMap> maps;
    // The reservation is capped as well, so a very long incoming list does not claim memory for
    // elements that will not be kept.
    maps.reserve(qMin(list.size(), kLookupListLimit));
    for (const QVariant &element : list) {
        if (element.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        // Elements past the limit are dropped but still type-checked by the loop, so one non-map
        // after the limit makes the whole list count as missing. An empty list gives an empty
        // result, not nullopt.
        if (maps.size() < kLookupListLimit)
            maps.append(element.toMap());
    }
    return maps;
}

// Same all-or-nothing rule as mapList, for strings. The type must be exactly QVariantList: a
// variant holding a QStringList has another type id and counts as missing.
std::optional<QStringList> stringList(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    QStringList strings;
    strings.reserve(qMin(list.size(), kLookupListLimit));
    for (const QVariant &element : list) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        if (strings.size() < kLookupListLimit)
            strings.append(element.toString());
    }
    return strings;
}

// The values are matched to the struct's members by position. All of them are texts, so changing
// the member order would still compile but put them in the wrong fields.
LookupPhoneticPart readPart(const QVariantMap &m)
{
    return { text(m, u"label"_s), text(m, u"text"_s), optionalString(m, u"groupLabel"_s),
        optionalString(m, u"speakAccent"_s) };
}

LookupSense readSense(const QVariantMap &m)
{
    return { text(m, u"pos"_s), text(m, u"definition"_s), optionalString(m, u"definitionEn"_s),
        optionalString(m, u"example"_s), optionalString(m, u"exampleTranslation"_s) };
}

// Each nested list is judged on its own: a bad element in "chips" empties the chips only, while
// phrases, examples and the title are still read.
LookupSection readSection(const QVariantMap &m)
{
    LookupSection section;
    section.title = text(m, u"title"_s);
    section.text = optionalString(m, u"text"_s);
    section.speakLabel = optionalString(m, u"speakLabel"_s);
    if (const auto chips = mapList(m.value(u"chips"_s))) {
        for (const QVariantMap &c : *chips)
            section.chips.append({ text(c, u"text"_s), optionalString(c, u"prefix"_s),
                Payload::boolean(c, u"emphasized"_s, false) });
    }
    if (const auto phrases = mapList(m.value(u"phrases"_s))) {
        for (const QVariantMap &p : *phrases)
            section.phrases.append({ text(p, u"phrase"_s), optionalString(p, u"meaning"_s) });
    }
    if (const auto examples = mapList(m.value(u"examples"_s))) {
        for (const QVariantMap &e : *examples)
            section.examples.append({ text(e, u"text"_s), optionalString(e, u"translation"_s) });
    }
    return section;
}

// A variant holding nullptr reaches QML as null, while a default-constructed QVariant would arrive
// as undefined. Keys with no value therefore stay in the map with an explicit null.
QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

// A number read as unsigned 32 bits; integers beyond 32 bits keep their low bits.
std::optional<quint32> argbValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        // A colour with a high alpha is negative when it comes as a signed 32-bit number. Opaque
        // black, 0xFF000000, arrives as -16777216; widening keeps the sign, and cutting to the low
        // 32 bits gives 0xFF000000 again.
        return quint32(quint64(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return quint32(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // A whole number that came as a double (JSON); the fraction is dropped.
        const double d = value.toDouble();
        // Converting a double outside the range of qint64 is undefined, so NaN, infinities and
        // large magnitudes are refused first. The bound lies just below 2^63, about 9.223e18.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return std::nullopt;
        // The step through qint64 lets negative numbers wrap as the integer cases do: -1.0 becomes
        // 0xFFFFFFFF. Casting a negative double straight to an unsigned type would be undefined.
        return quint32(quint64(qint64(d)));
    }
    default:
        return std::nullopt;
    }
}

// systemColors fills this by position, so the member order must match its two initializer lists.
struct SystemColors {
    QColor label, secondaryLabel, separator, blue;
};

// The platform's own colours for a card that was sent none, in the card's scheme.
SystemColors systemColors(bool dark)
{
    // The fourth number is alpha out of 255: 217 is about 85 % opaque and 26 about 10 %, so these
    // colours blend with the surface beneath them.
    if (dark)
        return { QColor(255, 255, 255, 217), QColor(235, 235, 245, 140), QColor(255, 255, 255, 26),
            QColor(10, 132, 255) };
    return { QColor(0, 0, 0, 217), QColor(60, 60, 67, 153), QColor(0, 0, 0, 26), QColor(0, 122, 255) };
}

} // namespace

size_t qHash(const LookupPhoneticPart &v, size_t seed)
{
    return hashOptional(v.speakAccent, hashOptional(v.groupLabel, qHashMulti(seed, v.label, v.text)));
}

size_t qHash(const LookupSense &v, size_t seed)
{
    seed = qHashMulti(seed, v.pos, v.definition);
    seed = hashOptional(v.definitionEn, seed);
    seed = hashOptional(v.example, seed);
    return hashOptional(v.exampleTranslation, seed);
}

size_t qHash(const LookupChip &v, size_t seed)
{
    return hashOptional(v.prefix, qHashMulti(seed, v.text, v.emphasized));
}

size_t qHash(const LookupPhrase &v, size_t seed)
{
    return hashOptional(v.meaning, qHash(v.phrase, seed));
}

size_t qHash(const LookupExample &v, size_t seed)
{
    return hashOptional(v.translation, qHash(v.text, seed));
}

// Hashing the three lists goes through the qHash overloads of their element types, so a field
// added to a chip, phrase or example must be hashed there to count here. Values that compare equal
// must always hash equal.
size_t qHash(const LookupSection &v, size_t seed)
{
    seed = hashOptional(v.text, qHash(v.title, seed));
    seed = qHashMulti(seed, v.chips, v.phrases, v.examples);
    return hashOptional(v.speakLabel, seed);
}

size_t qHash(const LookupLink &v, size_t seed)
{
    return qHashMulti(seed, v.id, v.title, v.url);
}

size_t qHash(const LookupMdict &v, size_t seed)
{
    return hashOptional(v.missing, qHashMulti(seed, v.html, v.baseUrl, v.bundleId));
}

size_t qHash(const LookupBaseForm &v, size_t seed)
{
    return qHashMulti(seed, v.label, v.word);
}

QVariantMap LookupLink::toVariantMap() const
{
    return { { u"id"_s, id }, { u"title"_s, title }, { u"url"_s, url } };
}

// Starts from the member defaults and overwrites only what can be read. An error is filled in
// whenever an "error" map is present, whatever "status" says.
ScreenLookupState ScreenLookupState::fromMap(const QVariantMap &map)
{
    ScreenLookupState s;
    s.word = text(map, u"word"_s);
    s.canGoBack = Payload::boolean(map, u"canGoBack"_s, false);
    s.status = Payload::string(map, u"status"_s, u"loading"_s);

    if (const auto error = Payload::map(map, u"error"_s)) {
        s.errorMessage = text(*error, u"message"_s);
        s.errorAction = Payload::string(*error, u"action"_s, u"retry"_s);
        s.errorActionLabel = text(*error, u"actionLabel"_s);
    }

    if (const auto base = Payload::map(map, u"baseForm"_s)) {
        const auto label = Payload::string(*base, u"label"_s);
        const auto word = Payload::string(*base, u"word"_s);
        // A base form needs both texts; with only one of them it stays absent instead of half
        // filled.
        if (label && word)
            s.baseForm = LookupBaseForm { *label, *word };
    }

    // Rows of parts: every row must be a list of maps, or there are no phonetics at all.
    if (const QVariant rows = map.value(u"phonetics"_s); rows.typeId() == QMetaType::QVariantList) {
        // Gathered aside and assigned only when every row was good, so a bad row late in the list
        // cannot leave the first rows behind.
        QList<QList<LookupPhoneticPart>> read;
        bool whole = true;
        for (const QVariant &row : rows.toList()) {
            const auto parts = mapList(row);
            if (!parts) {
                whole = false;
                break;
            }
            // As in mapList, rows beyond the limit are checked but not stored. An empty row is
            // valid and keeps its place as an empty group.
            if (read.size() < kLookupListLimit) {
                QList<LookupPhoneticPart> group;
                for (const QVariantMap &part : *parts)
                    group.append(readPart(part));
                read.append(group);
            }
        }
        if (whole)
            s.phonetics = read;
    }

    s.tags = stringList(map.value(u"tags"_s)).value_or(QStringList());
    s.speak = Payload::boolean(map, u"speak"_s, false);

    if (const auto senses = mapList(map.value(u"senses"_s))) {
        for (const QVariantMap &sense : *senses)
            s.senses.append(readSense(sense));
    }
    s.noDefinition = optionalString(map, u"noDefinition"_s);

    if (const auto thumb = Payload::string(map, u"thumb"_s)) {
        // "Parses as a URL": a non-empty address with a scheme and no syntax error.
        const QUrl url(*thumb, QUrl::StrictMode);
        // The scheme needs its own test because a relative address such as "a.png" is a valid
        // QUrl. Strict mode matters too: the default tolerant mode would repair some malformed
        // addresses instead of refusing them.
        if (url.isValid() && !url.scheme().isEmpty())
            s.thumb = url;
    }
    s.attribution = optionalString(map, u"attribution"_s);

    if (const auto sections = mapList(map.value(u"sections"_s))) {
        for (const QVariantMap &section : *sections)
            s.sections.append(readSection(section));
    }

    if (const auto mdict = Payload::map(map, u"mdict"_s)) {
        const auto html = Payload::string(*mdict, u"html"_s);
        const auto baseUrl = Payload::string(*mdict, u"baseUrl"_s);
        const auto bundleId = Payload::string(*mdict, u"bundleId"_s);
        // The three texts are required together; "missing" alone may be absent without dropping
        // the entry.
        if (html && baseUrl && bundleId)
            s.mdict = LookupMdict { *html, *baseUrl, *bundleId, optionalString(*mdict, u"missing"_s) };
    }

    // Links are the one list that drops its bad elements instead of failing as a whole.
    if (const auto links = Payload::list(map, u"links"_s)) {
        for (const QVariant &element : *links) {
            // The limit counts links that were kept, so dropped elements use up no place, and
            // reading stops once the list is full.
            if (s.links.size() >= kLookupListLimit)
                break;
            const QVariantMap link = Payload::asMap(element);
            const auto id = Payload::string(link, u"id"_s);
            const auto title = Payload::string(link, u"title"_s);
            const auto url = Payload::string(link, u"url"_s);
            if (id && title && url)
                s.links.append({ *id, *title, *url });
        }
    }
    return s;
}

// Sets the word alone; everything else, the status included, rests on the struct's member
// defaults.
ScreenLookupState ScreenLookupState::loading(const QString &word)
{
    ScreenLookupState s;
    s.word = word;
    return s;
}

// Not the inverse of fromMap: the nested "error" map comes out as the three flat keys
// errorMessage, errorAction and errorActionLabel, so feeding this map back would lose the error.
QVariantMap ScreenLookupState::toVariantMap() const
{
    QVariantList rows;
    for (const auto &group : phonetics) {
        QVariantList parts;
        for (const LookupPhoneticPart &p : group)
            parts.append(QVariantMap { { u"label"_s, p.label }, { u"text"_s, p.text },
                { u"groupLabel"_s, orNull(p.groupLabel) }, { u"speakAccent"_s, orNull(p.speakAccent) } });
        // The explicit QVariant keeps the row nested. Appending a QVariantList directly would pick
        // the overload that adds its elements one by one, so rows of two and one parts would
        // become three entries instead of two.
        rows.append(QVariant(parts));
    }
    QVariantList senseList;
    for (const LookupSense &sense : senses)
        senseList.append(QVariantMap { { u"pos"_s, sense.pos }, { u"definition"_s, sense.definition },
            { u"definitionEn"_s, orNull(sense.definitionEn) }, { u"example"_s, orNull(sense.example) },
            { u"exampleTranslation"_s, orNull(sense.exampleTranslation) } });
    QVariantList sectionList;
    for (const LookupSection &section : sections) {
        QVariantList chips, phrases, examples;
        for (const LookupChip &c : section.chips)
            chips.append(QVariantMap { { u"text"_s, c.text }, { u"prefix"_s, orNull(c.prefix) },
                { u"emphasized"_s, c.emphasized } });
        for (const LookupPhrase &p : section.phrases)
            phrases.append(QVariantMap { { u"phrase"_s, p.phrase }, { u"meaning"_s, orNull(p.meaning) } });
        for (const LookupExample &e : section.examples)
            examples.append(
                QVariantMap { { u"text"_s, e.text }, { u"translation"_s, orNull(e.translation) } });
        sectionList.append(QVariantMap { { u"title"_s, section.title }, { u"text"_s, orNull(section.text) },
            { u"chips"_s, chips }, { u"phrases"_s, phrases }, { u"examples"_s, examples },
            { u"speakLabel"_s, orNull(section.speakLabel) } });
    }
    QVariantList linkList;
    for (const LookupLink &link : links)
        linkList.append(link.toVariantMap());

    const QVariant null = QVariant::fromValue(nullptr);
    return {
        { u"word"_s, word },
        { u"canGoBack"_s, canGoBack },
        { u"status"_s, status },
        { u"errorMessage"_s, errorMessage },
        { u"errorAction"_s, errorAction },
        { u"errorActionLabel"_s, errorActionLabel },
        { u"baseForm"_s,
            baseForm
                ? QVariant(QVariantMap { { u"label"_s, baseForm->label }, { u"word"_s, baseForm->word } })
                : null },
        { u"phonetics"_s, rows },
        { u"tags"_s, tags },
        { u"speak"_s, speak },
        { u"senses"_s, senseList },
        { u"noDefinition"_s, orNull(noDefinition) },
        { u"thumb"_s, thumb ? QVariant(thumb->toString()) : null },
        { u"sections"_s, sectionList },
        { u"attribution"_s, orNull(attribution) },
        { u"mdict"_s,
            mdict ? QVariant(QVariantMap { { u"html"_s, mdict->html }, { u"baseUrl"_s, mdict->baseUrl },
                { u"bundleId"_s, mdict->bundleId }, { u"missing"_s, orNull(mdict->missing) } })
                  : null },
        { u"links"_s, linkList },
    };
}

// Gives a complete light look, so every colour is usable before any appearance has been received
// and fromMap only has to replace what was sent.
ScreenLookupAppearance::ScreenLookupAppearance()
{
    const SystemColors system = systemColors(false);
    surface = Qt::white;
    text = system.label;
    secondaryText = system.secondaryLabel;
    accent = QColor::fromRgbF(1.0f, 0.42f, 0.37f);
    accentSoft = QColor::fromRgbF(1.0f, 0.91f, 0.88f);
    separator = system.separator;
    chip = QColor::fromRgbF(0, 0, 0, 0.05f);
    badge = QColor::fromRgbF(0, 0, 0, 0.07f);
    britishSpeaker = system.blue;
}

// fromRgba keeps the alpha byte, whereas the QColor constructor taking a QRgb ignores it and makes
// the colour opaque. 0x80FF0000 gives red with alpha 128.
QColor ScreenLookupAppearance::colorFromArgb(quint32 argb)
{
    return QColor::fromRgba(QRgb(argb));
}

// Colours are layered in order: light defaults, then the dark platform colours, then those that
// were sent, so a sent colour wins in either scheme. Inside this class the name text means the
// colour member and hides the helper function of that name.
ScreenLookupAppearance ScreenLookupAppearance::fromMap(const QVariantMap &map)
{
    ScreenLookupAppearance a;
    a.dark = Payload::boolean(map, u"dark"_s, false);
    if (a.dark) {
        // The platform colours follow the card's scheme; the fixed ones do not.
        const SystemColors system = systemColors(true);
        a.text = system.label;
        a.secondaryText = system.secondaryLabel;
        a.separator = system.separator;
        a.britishSpeaker = system.blue;
    }
    const QVariantMap colors = Payload::map(map, u"colors"_s).value_or(QVariantMap());
    // The pointers lead into the local result and are used only before it is returned. A new
    // colour needs a row here to be read and an entry in toVariantMap to be passed on.
    const std::pair<QString, QColor *> targets[] = {
        { u"surface"_s, &a.surface },
        { u"text"_s, &a.text },
        { u"secondaryText"_s, &a.secondaryText },
        { u"accent"_s, &a.accent },
        { u"accentSoft"_s, &a.accentSoft },
        { u"separator"_s, &a.separator },
        { u"chip"_s, &a.chip },
        { u"badge"_s, &a.badge },
        { u"britishSpeaker"_s, &a.britishSpeaker },
    };
    for (const auto &[key, slot] : targets) {
        // A missing key yields an invalid variant, for which argbValue returns nothing, so that
        // slot keeps its default. One unreadable colour does not affect the others.
        if (const auto argb = argbValue(colors.value(key)))
            *slot = colorFromArgb(*argb);
    }
    if (const auto strings = Payload::map(map, u"strings"_s)) {
        // Unlike the colours, the strings are taken together or not at all: one value that is not
        // a string leaves a.strings as it was.
        QMap<QString, QString> read;
        bool whole = true;
        for (auto it = strings->cbegin(); it != strings->cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString) {
                whole = false;
                break;
            }
            read.insert(it.key(), it.value().toString());
        }
        if (whole)
            a.strings = read;
    }
    return a;
}

QVariantMap ScreenLookupAppearance::toVariantMap() const
{
    // Rebuilt as a QVariantMap, which QML can read as a plain object with the text keys as its
    // properties.
    QVariantMap texts;
    for (auto it = strings.cbegin(); it != strings.cend(); ++it)
        texts.insert(it.key(), it.value());
    return {
        { u"dark"_s, dark },
        { u"surface"_s, surface },
        { u"text"_s, text },
        { u"secondaryText"_s, secondaryText },
        { u"accent"_s, accent },
        { u"accentSoft"_s, accentSoft },
        { u"separator"_s, separator },
        { u"chip"_s, chip },
        { u"badge"_s, badge },
        { u"britishSpeaker"_s, britishSpeaker },
        { u"strings"_s, texts },
    };
}
