#pragma once

#include <QList>
#include <QString>

// The built-in avatars: two genders x six ages x five variants, each drawn in three skin tones.
// The pictures ship under "assets/icons/avatar/<variant>/<gender>_<skin>_<age>.png" and are
// served under the same relative path below "<base>/storage/avatar/".
enum class BuiltinAvatarGender { Female, Male };
enum class BuiltinAvatarSkin { Light, Warm, Dark };
enum class BuiltinAvatarAge { Baby, Primary, Teen, College, MiddleAged, Elderly };

struct BuiltinAvatarItem {
    BuiltinAvatarGender gender = BuiltinAvatarGender::Female;
    BuiltinAvatarAge age = BuiltinAvatarAge::Baby;
    QString variant = QStringLiteral("v1");

    // The skin is not part of an item.
    friend bool operator==(const BuiltinAvatarItem &, const BuiltinAvatarItem &) = default;

    QString cdnUrlForSkin(BuiltinAvatarSkin skin, const QString &baseUrl = defaultBaseUrl()) const;
    QString assetPathForSkin(BuiltinAvatarSkin skin) const;
    QString thumbnailAssetPath() const { return assetPathForSkin(BuiltinAvatarSkin::Light); }

    // The public origin of the pictures.
    static QString defaultBaseUrl();
};

namespace BuiltinAvatars {

inline constexpr int variantCount = 5;

QString genderWord(BuiltinAvatarGender gender);
QString skinWord(BuiltinAvatarSkin skin);
QString ageWord(BuiltinAvatarAge age);
QList<BuiltinAvatarGender> genders();
QList<BuiltinAvatarSkin> skins();
QList<BuiltinAvatarAge> ages();
QStringList variants();

QString fileName(BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin);
QString relativePath(
    BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin, const QString &variant);
QString assetPath(
    BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin, const QString &variant);
QString cdnUrl(BuiltinAvatarAge age, BuiltinAvatarGender gender, BuiltinAvatarSkin skin,
    const QString &variant, const QString &baseUrl = BuiltinAvatarItem::defaultBaseUrl());

// Every item in display order: gender, then age, then variant.
QList<BuiltinAvatarItem> catalog();
// The shipped asset for a public URL of a built-in picture (ignoring any query), else empty:
// the app shows its own copy instead of fetching it.
QString assetPathForUrl(const QString &url, const QString &baseUrl = BuiltinAvatarItem::defaultBaseUrl());

} // namespace BuiltinAvatars
