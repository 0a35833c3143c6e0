/*
 * Defines the plain value that carries one finished theme, and the function that builds it from a
 * palette, a brightness and a locale. The value holds no link to its source: when any of the three
 * inputs changes, a new one has to be built.
 */
#pragma once

#include "shell/theme/app_palette.h"

#include <QLocale>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The theme a palette and a brightness give: scheme colours, the tokens, component values.
struct AppThemeData {
    Q_GADGET
    QML_VALUE_TYPE(appThemeData)
    Q_PROPERTY(bool dark MEMBER dark)
    Q_PROPERTY(QColor seed MEMBER seed)
    Q_PROPERTY(QColor primary MEMBER primary)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary)
    Q_PROPERTY(QColor error MEMBER error)
    Q_PROPERTY(QColor onError MEMBER onError)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor onSurface MEMBER onSurface)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant)
    Q_PROPERTY(QColor outline MEMBER outline)
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor appBarBackground MEMBER appBarBackground)
    Q_PROPERTY(QColor appBarForeground MEMBER appBarForeground)
    Q_PROPERTY(QColor dialogBackground MEMBER dialogBackground)
    Q_PROPERTY(double cardRadius MEMBER cardRadius)
    Q_PROPERTY(double fieldRadius MEMBER fieldRadius)
    Q_PROPERTY(double iconButtonRadius MEMBER iconButtonRadius)
    Q_PROPERTY(int filledButtonWeight MEMBER filledButtonWeight)
    Q_PROPERTY(QStringList fontFamilies MEMBER fontFamilies)
    Q_PROPERTY(PodcastTokens tokens MEMBER tokens)
public:
    // Each property above names its member directly, so a field that is renamed or added here
    // needs its property changed as well before QML can see it.
    bool dark = false;
    // These start as invalid colours; forPalette assigns every one of them.
    QColor seed, primary, onPrimary, error, onError, surface, onSurface, onSurfaceVariant, outline,
        background, appBarBackground, appBarForeground, dialogBackground;
    // forPalette leaves the radii and the button weight alone, so these defaults hold for each
    // palette and brightness it builds.
    double cardRadius = 8;
    double fieldRadius = 8;
    double iconButtonRadius = 8;
    int filledButtonWeight = 700;
    // In order of preference; QmlTheme takes the first entry as its font family.
    QStringList fontFamilies;
    PodcastTokens tokens;
};
// Has to stay outside any namespace and after the complete struct; it lets a QVariant hold the
// theme.
Q_DECLARE_METATYPE(AppThemeData)

namespace AppTheme {
AppThemeData forPalette(AppPalette palette, Brightness brightness, const QLocale &locale);
// Fonts that carry the locale's script first, so CJK text never falls back to a Latin face.
QStringList fontFamiliesFor(const QLocale &locale);
} // namespace AppTheme
