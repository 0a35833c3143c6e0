/*
 * Keeps the chosen mode and palette, works out the theme to draw, and reads and writes both
 * choices under a key for the current user. The mode exists twice: m_mode is the choice, m_appMode
 * is what drawing uses. A setter moves both at once, while a load moves the choice first and the
 * drawn mode in a later event-loop turn. State is changed before its signal goes out, so a handler
 * that reads back sees the new value.
 */
#include "app_theme_controller.h"

#include "services/storage/key_value_store.h"

#include <QTimer>

using namespace Qt::StringLiterals;

AppThemeController::AppThemeController(KeyValueStore *store, CurrentUserIdFn provider, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_userId(std::move(provider))
{
    // Loads at once and without signals, so the first read of the theme already reflects the
    // stored choice. The provider is called from here and must be usable by now.
    const Loaded l = load();
    m_mode = m_appMode = l.mode;
    m_palette = l.palette;
}

QString AppThemeController::themeModeLabelKey() const
{
    return u"theme."_s + modeName(m_mode);
}

bool AppThemeController::isDark() const
{
    // Decided by the drawn mode, not by the chosen one. Only system mode looks at the system's
    // preference.
    switch (m_appMode) {
    case ThemeMode::dark:
        return true;
    case ThemeMode::light:
        return false;
    default:
        return m_systemDark;
    }
}

AppThemeData AppThemeController::theme() const
{
    return isDark() ? darkTheme() : lightTheme();
}

std::optional<AppThemeController::ThemeMode> AppThemeController::modeFromName(const QString &name)
{
    if (name == u"light")
        return ThemeMode::light;
    if (name == u"dark")
        return ThemeMode::dark;
    if (name == u"system")
        return ThemeMode::system;
    return std::nullopt;
}

QString AppThemeController::modeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return u"light"_s;
    case ThemeMode::dark:
        return u"dark"_s;
    default:
        return u"system"_s;
    }
}

// No value means the guest: no provider, no id, or an id of blanks only. Trimming makes " 42 " and
// "42" share one key.
std::optional<QString> AppThemeController::userId() const
{
    if (!m_userId)
        return std::nullopt;
    const auto id = m_userId();
    if (!id || id->trimmed().isEmpty())
        return std::nullopt;
    return id->trimmed();
}

// Tries the user's key, then the guest's, so a user who has not chosen yet starts with the guest's
// choice. For id "42" the mode is looked up as "app_theme_mode.v2.42", then as
// "app_theme_mode.v2.guest".
std::optional<QString> AppThemeController::readChoice(const char *family) const
{
    if (!m_store)
        return std::nullopt;
    const QString base = QString::fromLatin1(family);
    if (const auto uid = userId()) {
        const QJsonValue v = m_store->value(base + u'.' + *uid);
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    const QJsonValue g = m_store->value(base + u".guest"_s);
    if (g.isString())
        return g.toString();
    return std::nullopt;
}

// Writes one key only, so a signed-in user's choice leaves the guest's untouched. Without a store
// the choice lasts as long as this object.
void AppThemeController::writeChoice(const char *family, const QString &value)
{
    if (!m_store)
        return;
    const auto uid = userId();
    const QString suffix = uid ? QString(u'.' + *uid) : u".guest"_s;
    m_store->setValue(QString::fromLatin1(family) + suffix, value);
}

// A missing or unknown stored text becomes system mode or the coral palette.
AppThemeController::Loaded AppThemeController::load() const
{
    const auto mode = readChoice(modeKey);
    ThemeMode m = ThemeMode::system;
    if (mode == u"light"_s)
        m = ThemeMode::light;
    else if (mode == u"dark"_s)
        m = ThemeMode::dark;
    const auto pal = readChoice(paletteKey);
    const AppPalette p = pal ? AppPalettes::fromName(*pal).value_or(AppPalette::coral) : AppPalette::coral;
    return { m, p };
}

// Takes over loaded values without writing them back, so a value inherited from the guest is not
// copied to the user merely by loading.
void AppThemeController::apply(const Loaded &l)
{
    if (l.palette != m_palette) {
        m_palette = l.palette;
        Q_EMIT paletteChanged();
        Q_EMIT themeChanged();
    }
    if (l.mode != m_mode) {
        m_mode = l.mode;
        Q_EMIT themeModeChanged();
    }
    // The app's own mode switches in a task right after this one.
    QPointer<AppThemeController> self(this);
    const ThemeMode mode = l.mode;
    QTimer::singleShot(0, this, [self, mode] {
        if (self)
            self->setAppMode(mode);
    });
}

void AppThemeController::setAppMode(ThemeMode m)
{
    if (m == m_appMode)
        return;
    // Has to be read before the assignment below. Going from system to dark while the system is
    // already dark changes nothing on screen, so no themeChanged is sent.
    const bool wasDark = isDark();
    m_appMode = m;
    if (wasDark != isDark())
        Q_EMIT themeChanged();
}

void AppThemeController::setThemeMode(ThemeMode mode)
{
    if (mode != m_mode) {
        m_mode = mode;
        Q_EMIT themeModeChanged();
    }
    setAppMode(mode);
    // Written even when the mode did not change: a value that came from the guest's key or the
    // default then becomes this user's own.
    writeChoice(modeKey, modeName(mode));
}

void AppThemeController::setPalette(AppPalette palette)
{
    if (palette != m_palette) {
        m_palette = palette;
        Q_EMIT paletteChanged();
        Q_EMIT themeChanged();
    }
    writeChoice(paletteKey, AppPalettes::name(palette));
}

// An unknown name is ignored and leaves both the state and the store as they were.
void AppThemeController::setThemeModeByName(const QString &name)
{
    if (const auto m = modeFromName(name))
        setThemeMode(*m);
}

void AppThemeController::setPaletteByName(const QString &name)
{
    if (const auto p = AppPalettes::fromName(name))
        setPalette(*p);
}

void AppThemeController::bindCurrentUserIdProvider(CurrentUserIdFn provider)
{
    // The new provider counts at once for writes, while the shown theme follows on a later turn.
    m_userId = std::move(provider);
    reloadForCurrentUser();
}

void AppThemeController::reloadForCurrentUser()
{
    // Never change observables in the middle of drawing: apply on the next turn.
    QPointer<AppThemeController> self(this);
    // The load runs inside the timer, so user id and store are read then, not at the time of the
    // call.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->apply(self->load());
    });
}

void AppThemeController::setSystemDark(bool dark)
{
    if (dark == m_systemDark)
        return;
    const bool was = isDark();
    // Kept even while the mode is light or dark, ready for a later switch to system.
    m_systemDark = dark;
    if (was != isDark())
        Q_EMIT themeChanged();
}

void AppThemeController::setLocale(const QLocale &locale)
{
    if (locale == m_locale)
        return;
    // The locale decides only the font order in the theme; it is not stored.
    m_locale = locale;
    Q_EMIT themeChanged();
}
