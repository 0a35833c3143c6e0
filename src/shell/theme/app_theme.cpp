/*
 * Maps a palette's tokens onto the colour roles of a theme and picks the font list for a locale.
 * The token set travels along in the result, so a reader of the theme gets roles and tokens that
 * belong together.
 */
#include "app_theme.h"

using namespace Qt::StringLiterals;

namespace AppTheme {

QStringList fontFamiliesFor(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        return { u"Noto Sans CJK SC"_s, u"Noto Sans"_s };
    case QLocale::Japanese:
        return { u"Noto Sans CJK JP"_s, u"Noto Sans"_s };
    // Other languages put the Latin face first and keep a CJK face behind it for mixed text.
    default:
        return { u"Noto Sans"_s, u"Noto Sans CJK SC"_s };
    }
}

AppThemeData forPalette(AppPalette palette, Brightness brightness, const QLocale &locale)
{
    const PodcastTokens &t = AppPalettes::tokensFor(palette, brightness);
    AppThemeData d;
    d.dark = brightness == Brightness::dark;
    // The seed is the light accent for both brightnesses.
    d.seed = AppPalettes::tokensFor(palette, Brightness::light).accent;
    d.primary = t.accentStrong;
    d.onPrimary = Qt::white;
    d.error = t.danger;
    d.onError = Qt::white;
    d.surface = t.surface;
    d.onSurface = t.textPrimary;
    d.onSurfaceVariant = t.textSecondary;
    d.outline = t.textTertiary;
    d.background = t.pageBackground;
    d.appBarBackground = t.pageBackground;
    // Reads the field set above, so onSurface has to be assigned before this line.
    d.appBarForeground = d.onSurface;
    d.dialogBackground = t.surface;
    d.fontFamilies = fontFamiliesFor(locale);
    d.tokens = t;
    return d;
}

} // namespace AppTheme
