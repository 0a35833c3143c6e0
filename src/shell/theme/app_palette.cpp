/*
 * Turns short colour strings into complete token sets for five palettes, each in a light and a
 * dark form. Coral is written out in full; the other palettes start from coral's set and replace
 * named tokens in it through copyWith. tokensFor is the way in: it answers coral straight from its
 * constants and derives the rest on first request, keeping them in a cache. Names, field pointers
 * and coral's string lists share one order, so index i has to mean the same token in all of them,
 * and a new token needs a place in each as well as a higher count.
 */
#include "app_palette.h"

#include <QHash>
#include <array>

using namespace Qt::StringLiterals;

// The position in this list is the index that at() takes. copyWith looks names up here, so a name
// out of step with the pointer table in at() would recolour a different token.
const QList<QString> &PodcastTokens::names()
{
    static const QList<QString> n
        = { u"accent"_s, u"accentStrong"_s, u"accentLight"_s, u"accentSoft"_s, u"pageBackground"_s,
              u"surface"_s, u"separator"_s, u"textPrimary"_s, u"textSecondary"_s, u"textTertiary"_s,
              u"successSoft"_s, u"success"_s, u"warningSoft"_s, u"warning"_s, u"badgeNoneBackground"_s,
              u"badgeNoneForeground"_s, u"danger"_s, u"dangerSoft"_s, u"britishSpeaker"_s };
    return n;
}

// Looks the field up in a table of pointers to this object's own members, so the result can be
// assigned to. The index is not checked: callers keep it within 0..count-1.
QColor &PodcastTokens::at(int i)
{
    QColor *fields[count] = { &accent, &accentStrong, &accentLight, &accentSoft, &pageBackground, &surface,
        &separator, &textPrimary, &textSecondary, &textTertiary, &successSoft, &success, &warningSoft,
        &warning, &badgeNoneBackground, &badgeNoneForeground, &danger, &dangerSoft, &britishSpeaker };
    return *fields[i];
}

const QColor &PodcastTokens::at(int i) const
{
    // The non-const overload only picks a field and writes nothing, so casting const away here
    // changes no token; the result is handed out as const again.
    return const_cast<PodcastTokens *>(this)->at(i);
}

PodcastTokens PodcastTokens::copyWith(const QList<std::pair<QString, QColor>> &changes) const
{
    PodcastTokens out = *this;
    for (const auto &[name, color] : changes) {
        // A name that is not a token gives -1 and is skipped. When a name occurs twice in the
        // list, the later colour wins.
        const int i = int(names().indexOf(name));
        if (i >= 0)
            out.at(i) = color;
    }
    return out;
}

static QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(
        mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

PodcastTokens PodcastTokens::lerp(const PodcastTokens &other, double t) const
{
    PodcastTokens out;
    for (int i = 0; i < count; ++i)
        out.at(i) = lerpColor(at(i), other.at(i), t);
    return out;
}

PodcastTokens PodcastTokens::of(const std::optional<PodcastTokens> &themeTokens, bool dark)
{
    // A theme's own tokens are taken whole, with no merging; `dark` matters only for the fallback.
    if (themeTokens)
        return *themeTokens;
    return AppPalettes::tokensFor(AppPalette::coral, dark ? Brightness::dark : Brightness::light);
}

bool PodcastTokens::operator==(const PodcastTokens &o) const
{
    for (int i = 0; i < count; ++i)
        if (at(i) != o.at(i))
            return false;
    return true;
}

namespace AppPalettes {

// fromName searches this list, so a palette left out of it could not be found by its name.
const QList<AppPalette> &all()
{
    static const QList<AppPalette> a
        = { AppPalette::coral, AppPalette::sakura, AppPalette::taro, AppPalette::seaSalt, AppPalette::mint };
    return a;
}

// These names are also what the theme controller stores. If one changes, a choice saved under the
// old name is no longer recognised and loads as coral.
QString name(AppPalette p)
{
    switch (p) {
    case AppPalette::sakura:
        return u"sakura"_s;
    case AppPalette::taro:
        return u"taro"_s;
    case AppPalette::seaSalt:
        return u"seaSalt"_s;
    case AppPalette::mint:
        return u"mint"_s;
    default:
        return u"coral"_s;
    }
}

// The match is exact, including case: "seaSalt" is found, "seasalt" gives nothing. The caller
// picks the fallback.
std::optional<AppPalette> fromName(const QString &n)
{
    for (AppPalette p : all())
        if (name(p) == n)
            return p;
    return std::nullopt;
}

QString labelKey(AppPalette p)
{
    return u"theme.palette."_s + name(p);
}

// The part after the slash is alpha in hexadecimal, not a percentage: "#40322B/14" is #40322B with
// alpha 0x14, that is 20 of 255. Without a slash the colour stays opaque.
QColor parseColor(const QString &text)
{
    const QStringList parts = text.split(u'/');
    QColor c(parts.at(0));
    if (parts.size() > 1)
        c.setAlpha(parts.at(1).toInt(nullptr, 16));
    return c;
}

namespace {
// Values are matched to tokens by position alone. A list with fewer than count entries still
// compiles and leaves null pointers at its end, so count the strings when adding a token.
PodcastTokens fromList(const std::array<const char *, PodcastTokens::count> &values)
{
    PodcastTokens t;
    for (int i = 0; i < PodcastTokens::count; ++i)
        t.at(i) = parseColor(QString::fromLatin1(values[size_t(i)]));
    return t;
}

// Both brightnesses are built on the first call and kept for the life of the process. They are
// also the base of each derived palette, so a change here to a token that derive does not replace,
// such as danger or success, shows in all five.
const PodcastTokens &coral(Brightness b)
{
    static const PodcastTokens light = fromList({ "#FF6B5E", "#F04C3E", "#FF8E72", "#FFE8E0", "#F7F3F0",
        "#FFFFFF", "#40322B/14", "#221E1B", "#5E5650", "#766D67", "#34C759/24", "#1FA84A", "#FF9F0A/24",
        "#D98508", "#40322B/12", "#ABA29B", "#E5382C", "#FF453A/1F", "#007AFF" });
    static const PodcastTokens dark = fromList({ "#FF7A6E", "#FF5E50", "#FFA98F", "#3A2723", "#17130F",
        "#241F1B", "#FFFFFF/1F", "#F5F0EC", "#A79E97", "#8E857F", "#34C759/38", "#4ADE80", "#FF9F0A/38",
        "#F5B23E", "#FFFFFF/14", "#6E655F", "#FF453A", "#FF453A/38", "#0A84FF" });
    return b == Brightness::dark ? dark : light;
}

struct Override {
    // accent, accentStrong, accentLight, accentSoft, pageBackground, textPrimary, textSecondary,
    // textTertiary, badgeNoneForeground, then separator+badgeNoneBackground (light) or surface (dark).
    std::array<const char *, 9> nine;
    // Null in any of these three keeps coral's value. The light sets below leave surface null and
    // so keep coral's white; the dark sets leave the other two null and keep coral's translucent
    // white.
    const char *separator = nullptr;
    const char *badgeNoneBackground = nullptr;
    const char *surface = nullptr;
};

// Copies coral for the brightness and replaces only what the override gives. The copy matters, as
// coral's own set is shared.
PodcastTokens derive(Brightness b, const Override &o)
{
    PodcastTokens t = coral(b);
    // Same order as Override::nine, which is not the token order: surface and separator are left
    // out, so nine[5] is textPrimary while its token index is 7. Going through names keeps the two
    // apart.
    const char *keys[9] = { "accent", "accentStrong", "accentLight", "accentSoft", "pageBackground",
        "textPrimary", "textSecondary", "textTertiary", "badgeNoneForeground" };
    QList<std::pair<QString, QColor>> changes;
    for (int i = 0; i < 9; ++i)
        changes.append({ QString::fromLatin1(keys[i]), parseColor(QString::fromLatin1(o.nine[size_t(i)])) });
    if (o.separator)
        changes.append({ u"separator"_s, parseColor(QString::fromLatin1(o.separator)) });
    if (o.badgeNoneBackground)
        changes.append({ u"badgeNoneBackground"_s, parseColor(QString::fromLatin1(o.badgeNoneBackground)) });
    if (o.surface)
        changes.append({ u"surface"_s, parseColor(QString::fromLatin1(o.surface)) });
    return t.copyWith(changes);
}

// Coral has no entry of its own, because tokensFor returns its constants before getting here.
Override overrideFor(AppPalette p, Brightness b)
{
    const bool d = b == Brightness::dark;
    switch (p) {
    case AppPalette::sakura:
        return d ? Override { { "#F47CA4", "#EE5F94", "#FCA7B7", "#39262A", "#181214", "#F6EFF1", "#A89C9F",
                                  "#8F8486", "#6F6467" },
            nullptr, nullptr, "#251E20" }
                 : Override { { "#F16C9C", "#E25089", "#F98DA4", "#FFE6EB", "#F8F2F4", "#221D1F", "#5F5557",
                                  "#776C6F", "#ACA0A3" },
                       "#403135/14", "#403135/12", nullptr };
    case AppPalette::taro:
        return d ? Override { { "#B491EE", "#A77CEB", "#D1B2EF", "#302939", "#141318", "#F2F0F6", "#A19EA8",
                                  "#88858E", "#68656E" },
            nullptr, nullptr, "#211F25" }
                 : Override { { "#AC85EC", "#9C6FDF", "#C49DEB", "#F1E9FD", "#F4F3F7", "#1F1E22", "#59565F",
                                  "#706D76", "#A5A2AC" },
                       "#373340/14", "#373340/12", nullptr };
    case AppPalette::seaSalt:
        return d ? Override { { "#4FA9F0", "#0F98EC", "#81C7EF", "#212E3B", "#101418", "#EDF2F6", "#99A1A9",
                                  "#80888F", "#60686F" },
            nullptr, nullptr, "#1C2125" }
                 : Override { { "#339FEE", "#008BDB", "#57B7EA", "#E1EFFF", "#F1F4F8", "#1C1F23", "#51595F",
                                  "#687077", "#9DA5AD" },
                       "#2B3741/14", "#2B3741/12", nullptr };
    case AppPalette::mint:
    default:
        return d ? Override { { "#3CB596", "#00A585", "#82CCBC", "#1B312C", "#0F1513", "#ECF3F0", "#97A39F",
                                  "#7F8A86", "#5F6A66" },
            nullptr, nullptr, "#1B221F" }
                 : Override { { "#00AD8B", "#009779", "#56BEAB", "#DCF4ED", "#F0F5F3", "#1B201E", "#505A57",
                                  "#67726E", "#9BA7A3" },
                       "#293A34/14", "#293A34/12", nullptr };
    }
}
} // namespace

const PodcastTokens &tokensFor(AppPalette p, Brightness b)
{
    if (p == AppPalette::coral)
        return coral(b);
    static QHash<int, PodcastTokens> cache;
    // Two slots per palette, light on the even number and dark on the odd one: sakura (1) dark is
    // 3, taro (2) light is 4, so no two pairs share a key.
    const int key = int(p) * 2 + (b == Brightness::dark ? 1 : 0);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, derive(b, overrideFor(p, b)));
    return it.value();
}

} // namespace AppPalettes
