/*
 * Declares the controller that owns the theme choices and announces their changes. Themes are
 * computed on each read from palette, drawn mode, system preference and locale, and nothing is
 * cached here. QML therefore depends on the signals to know when to read again.
 */
#pragma once

#include "shell/theme/app_theme.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class KeyValueStore;

// The user's theme mode and palette, stored per user; QML binds to `theme` and `tokens`.
class AppThemeController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString paletteName READ paletteName NOTIFY paletteChanged)
    Q_PROPERTY(QString themeModeLabelKey READ themeModeLabelKey NOTIFY themeModeChanged)
    Q_PROPERTY(bool dark READ isDark NOTIFY themeChanged)
    Q_PROPERTY(AppThemeData theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(PodcastTokens tokens READ tokens NOTIFY themeChanged)
public:
    // The enumerators' text forms from modeName are what gets stored, not their numbers.
    enum class ThemeMode { system, light, dark };
    Q_ENUM(ThemeMode)
    using CurrentUserIdFn = std::function<std::optional<QString>()>;

    // Only the front part of a key: a dot and the user id, or ".guest", is added on reading and
    // writing.
    static constexpr const char *modeKey = "app_theme_mode.v2";
    static constexpr const char *paletteKey = "app_theme_palette.v1";

    explicit AppThemeController(
        KeyValueStore *store, CurrentUserIdFn currentUserIdProvider = {}, QObject *parent = nullptr);

    // The choice as the user made it, which can still be system; isDark tells what that comes to.
    ThemeMode themeMode() const { return m_mode; }
    AppPalette palette() const { return m_palette; }
    QString paletteName() const { return AppPalettes::name(m_palette); }
    QString themeModeLabelKey() const;
    // The mode the app draws with (switched in a task of its own after a load).
    ThemeMode appThemeMode() const { return m_appMode; }
    bool isDark() const;
    AppThemeData theme() const;
    // Builds a whole theme to return one part of it, so take a copy when reading many tokens in a
    // row.
    PodcastTokens tokens() const { return theme().tokens; }
    AppThemeData lightTheme() const { return AppTheme::forPalette(m_palette, Brightness::light, m_locale); }
    AppThemeData darkTheme() const { return AppTheme::forPalette(m_palette, Brightness::dark, m_locale); }

    // Setters store the choice under the current user, also when the value stays the same.
    void setThemeMode(ThemeMode mode);
    void setPalette(AppPalette palette);
    Q_INVOKABLE void setThemeModeByName(const QString &name);
    Q_INVOKABLE void setPaletteByName(const QString &name);
    void bindCurrentUserIdProvider(CurrentUserIdFn provider);
    // Loads the stored choices again, applied after the current event-loop turn.
    Q_INVOKABLE void reloadForCurrentUser();

    // What the system prefers when the mode is system.
    void setSystemDark(bool dark);
    void setLocale(const QLocale &locale);

    static std::optional<ThemeMode> modeFromName(const QString &name);
    static QString modeName(ThemeMode mode);

Q_SIGNALS:
    // The first two report the choices. themeChanged reports a different result to draw, so a mode
    // change that leaves the darkness as it was sends only themeModeChanged.
    void themeModeChanged();
    void paletteChanged();
    void themeChanged();

private:
    // One reading of the store, passed from load to apply so that both values come from the same
    // user.
    struct Loaded {
        ThemeMode mode;
        AppPalette palette;
    };
    Loaded load() const;
    void apply(const Loaded &loaded);
    std::optional<QString> userId() const;
    std::optional<QString> readChoice(const char *family) const;
    void writeChoice(const char *family, const QString &value);
    void setAppMode(ThemeMode m);

    // Not owned. The pointer turns null when the store is destroyed, and reads and writes then do
    // nothing.
    QPointer<KeyValueStore> m_store;
    CurrentUserIdFn m_userId;
    ThemeMode m_mode = ThemeMode::system;
    // Trails m_mode for a moment after a load; outside that they agree.
    ThemeMode m_appMode = ThemeMode::system;
    AppPalette m_palette = AppPalette::coral;
    bool m_systemDark = false;
    QLocale m_locale;
};
