#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The palette tokens every screen reads its colours through.
struct PodcastTokens {
    Q_GADGET
    QML_VALUE_TYPE(podcastTokens)
    Q_PROPERTY(QColor accent MEMBER accent)
    Q_PROPERTY(QColor accentStrong MEMBER accentStrong)
    Q_PROPERTY(QColor accentLight MEMBER accentLight)
    Q_PROPERTY(QColor accentSoft MEMBER accentSoft)
    Q_PROPERTY(QColor pageBackground MEMBER pageBackground)
    Q_PROPERTY(QColor surface MEMBER surface)
    Q_PROPERTY(QColor separator MEMBER separator)
    Q_PROPERTY(QColor textPrimary MEMBER textPrimary)
    Q_PROPERTY(QColor textSecondary MEMBER textSecondary)
    Q_PROPERTY(QColor textTertiary MEMBER textTertiary)
    Q_PROPERTY(QColor successSoft MEMBER successSoft)
    Q_PROPERTY(QColor success MEMBER success)
    Q_PROPERTY(QColor warningSoft MEMBER warningSoft)
    Q_PROPERTY(QColor warning MEMBER warning)
    Q_PROPERTY(QColor badgeNoneBackground MEMBER badgeNoneBackground)
    Q_PROPERTY(QColor badgeNoneForeground MEMBER badgeNoneForeground)
    Q_PROPERTY(QColor danger MEMBER danger)
    Q_PROPERTY(QColor dangerSoft MEMBER dangerSoft)
    Q_PROPERTY(QColor britishSpeaker MEMBER britishSpeaker)
public:
    QColor accent, accentStrong, accentLight, accentSoft, pageBackground, surface, separator, textPrimary,
        textSecondary, textTertiary, successSoft, success, warningSoft, warning, badgeNoneBackground,
        badgeNoneForeground, danger, dangerSoft, britishSpeaker;

    static constexpr int count = 19;
    // Token names in their fixed order, and access by index in that order.
    static const QList<QString> &names();
    QColor &at(int index);
    const QColor &at(int index) const;

    // A copy with the named tokens replaced.
    PodcastTokens copyWith(const QList<std::pair<QString, QColor>> &changes) const;
    // Each token interpolated linearly between this and `other` at t.
    PodcastTokens lerp(const PodcastTokens &other, double t) const;
    // The tokens of the theme, or coral's for the brightness when the theme carries none.
    static PodcastTokens of(const std::optional<PodcastTokens> &themeTokens, bool dark);

    bool operator==(const PodcastTokens &o) const;
};
Q_DECLARE_METATYPE(PodcastTokens)

enum class Brightness { light, dark };

class AppPaletteInfo {
    Q_GADGET
public:
    enum class AppPalette { coral, sakura, taro, seaSalt, mint };
    Q_ENUM(AppPalette)
};
using AppPalette = AppPaletteInfo::AppPalette;

namespace AppPalettes {
const QList<AppPalette> &all();
QString name(AppPalette p);
std::optional<AppPalette> fromName(const QString &name);
QString labelKey(AppPalette p);
// Coral's constants, or the derived tokens of the other palettes (built once, reused).
const PodcastTokens &tokensFor(AppPalette p, Brightness b);
// "#RRGGBB" or "#RRGGBB/AA".
QColor parseColor(const QString &text);
} // namespace AppPalettes
