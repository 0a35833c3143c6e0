/*
 * Turns an avatar's gender, skin, age and variant into a file name, an asset path or a public URL,
 * and turns such a URL back into the asset path. Both directions go through relativePath, so a
 * change to the naming reaches them together. The reverse lookup accepts only paths built from the
 * lists of genders, ages, variants and skins, so a new enumerator needs both its word and its
 * place in the matching list.
 */
#include "models/builtin_avatar.h"

namespace {
// Both folders end in a slash and the storage folder also starts with one, so a base URL has to
// come without a trailing slash.
const QString avatarFolder = QStringLiteral("assets/icons/avatar/");
const QString storageFolder = QStringLiteral("/storage/avatar/");
} // namespace

QString BuiltinAvatarItem::defaultBaseUrl()
{
    return QStringLiteral("https://static.merlowave.app");
}

// The item holds gender before age, while the path functions take age first.
QString BuiltinAvatarItem::cdnUrlForSkin(BuiltinAvatarSkin skin, const QString &baseUrl) const
{
    return BuiltinAvatars::cdnUrl(age, gender, skin, variant, baseUrl);
}

QString BuiltinAvatarItem::assetPathForSkin(BuiltinAvatarSkin skin) const
{
    return BuiltinAvatars::assetPath(age, gender, skin, variant);
}

namespace BuiltinAvatars {

QString genderWord(BuiltinAvatarGender gender)
{
    return gender == BuiltinAvatarGender::Female ? QStringLiteral("female") : QStringLiteral("male");
}

QString skinWord(BuiltinAvatarSkin skin)
{
    switch (skin) {
    case BuiltinAvatarSkin::Light:
        return QStringLiteral("light");
    case BuiltinAvatarSkin::Warm:
        return QStringLiteral("warm");
    case BuiltinAvatarSkin::Dark:
        return QStringLiteral("dark");
    }
    // Reached only for a value outside the enumeration. Without a default label, the compiler can
    // warn about an enumerator that has no word.
    return {};
}

QString ageWord(BuiltinAvatarAge age)
{
    switch (age) {
    case BuiltinAvatarAge::Baby:
        return QStringLiteral("baby");
    case BuiltinAvatarAge::Primary:
        return QStringLiteral("primary");
    case BuiltinAvatarAge::Teen:
        return QStringLiteral("teen");
    case BuiltinAvatarAge::College:
        return QStringLiteral("college");
    case BuiltinAvatarAge::MiddleAged:
        return QStringLiteral("middle_aged");
    case BuiltinAvatarAge::Elderly:
        return QStringLiteral("elderly");
    }
    return {};
}

QList<BuiltinAvatarGender> genders()
{
    return { BuiltinAvatarGender::Female, BuiltinAvatarGender::Male };
}

QList<BuiltinAvatarSkin> skins()
{
    return { BuiltinAvatarSkin::Light, BuiltinAvatarSkin::Warm, BuiltinAvatarSkin::Dark };
}

QList<BuiltinAvatarAge> ages()
{
    return { BuiltinAvatarAge::Baby, BuiltinAvatarAge::Primary, BuiltinAvatarAge::Teen,
        BuiltinAvatarAge::College, BuiltinAvatarAge::MiddleAged, BuiltinAvatarAge::Elderly };
}

QStringList variants()
{
    QStringList out;
    // Variants count from 1, giving "v1" to "v5" for a count of 5.
    for (int i = 1; i <= variantCount; ++i)
        out << QStringLiteral("v%1").arg(i);
    return out;
}

// Female, Light and Baby give "female_light_baby.png"; relativePath puts the variant in front, as
// in "v1/female_light_baby.png".
QString fileName(BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin)
{
    return genderWord(gender) + u'_' + skinWord(skin) + u'_' + ageWord(age) + QStringLiteral(".png");
}

QString relativePath(
    BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin, const QString &variant)
{
    return variant + u'/' + fileName(age, gender, skin);
}

QString assetPath(
    BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin, const QString &variant)
{
    return avatarFolder + relativePath(age, gender, skin, variant);
}

QString cdnUrl(BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin,
    const QString &variant, const QString &baseUrl)
{
    return baseUrl + storageFolder + relativePath(age, gender, skin, variant);
}

QList<BuiltinAvatarItem> catalog()
{
    // The nesting of the loops makes the display order, with the variant changing fastest. 2
    // genders x 6 ages x 5 variants give 60 items.
    QList<BuiltinAvatarItem> out;
    for (auto gender : genders())
        for (auto age : ages())
            for (const QString &variant : variants())
                out.append({ gender, age, variant });
    return out;
}

QString assetPathForUrl(const QString &url, const QString &baseUrl)
{
    // The match is exact and case-sensitive, so a URL under another base gives an empty result.
    const QString prefix = baseUrl + storageFolder;
    if (!url.startsWith(prefix))
        return {};
    QString rest = url.mid(prefix.size());
    // Cuts at the first question mark: "v2/male_dark_teen.png?x=1" becomes
    // "v2/male_dark_teen.png". A fragment isn't cut off, so a path that carries one matches
    // nothing below.
    rest = rest.left(rest.indexOf(u'?') < 0 ? rest.size() : rest.indexOf(u'?'));
    // Only a path the catalog itself names, so nothing outside the folder can be reached.
    for (const auto &item : catalog())
        for (auto skin : skins())
            if (relativePath(item.age, item.gender, skin, item.variant) == rest)
                return avatarFolder + rest;
    return {};
}

} // namespace BuiltinAvatars
