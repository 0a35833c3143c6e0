/*
 * Feeds a QML settings page from a bundle of optional services and carries the user's picks back
 * to them. The constructor relays service signals to the controller's own notify signals, so a
 * changed value is simply recomputed when its getter is read again. Option builders write the same
 * text values that the matching choose functions parse, which makes those strings a contract
 * between the two halves. A missing service gives a getter its fallback and turns a settings
 * change into a no-op. Account actions run as coroutines, and only the sign-out keeps state here,
 * the `m_loggingOut` flag.
 */
#include "features/settings/settings_tab_controller.h"

#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"
#include "services/auth/auth_controller.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/window/window_close_service.h"
#include "utils/display_line.h"
#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"

using namespace Qt::StringLiterals;

namespace {
// `value` comes back to the choose function of the same setting, so it has to be a QString or
// `isText()` rejects it there.
QVariantMap option(const QString &labelKey, bool selected, const QVariant &value)
{
    return { { u"labelKey"_s, labelKey }, { u"selected"_s, selected }, { u"value"_s, value } };
}
// Tests the exact type rather than convertibility: an undefined from QML is no QString and is
// dropped, and so is a number, which `toString()` would happily turn into text.
bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}
} // namespace

SettingsTabController::SettingsTabController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (auto *auth = m_services.auth.data())
        connect(auth, &AuthController::sessionChanged, this, &SettingsTabController::accountChanged);
    if (auto *l = m_services.localization.data()) {
        connect(l, &LocalizationController::localeChanged, this, &SettingsTabController::languageChanged);
        connect(
            l, &LocalizationController::followsSystemChanged, this, &SettingsTabController::languageChanged);
    }
    // Three signals feed one notification because palette, mode and labels share it; if one change
    // raises several of them, QML just reads the getters again.
    if (auto *t = m_services.theme.data()) {
        connect(t, &AppThemeController::themeModeChanged, this, &SettingsTabController::themeChanged);
        connect(t, &AppThemeController::paletteChanged, this, &SettingsTabController::themeChanged);
        connect(t, &AppThemeController::themeChanged, this, &SettingsTabController::themeChanged);
    }
    if (auto *lang = m_services.language.data())
        connect(lang, &LanguageSettingsService::nativeLanguageChanged, this,
            &SettingsTabController::nativeLanguageChanged);
    if (auto *w = m_services.windowClose.data()) {
        connect(w, &WindowCloseService::behaviorChanged, this, &SettingsTabController::windowCloseChanged);
        connect(
            w, &WindowCloseService::trayAvailableChanged, this, &SettingsTabController::windowCloseChanged);
    }
    if (auto *m = m_services.minorMode.data())
        connect(m, &MinorModeService::isEnabledChanged, this, &SettingsTabController::minorModeChanged);
}

// Guard for the other account getters, which dereference `auth` only after this returned true. It
// also covers an auth controller destroyed in the meantime, since the QPointer is then null.
bool SettingsTabController::signedIn() const
{
    return m_services.auth && m_services.auth->signedIn();
}

QString SettingsTabController::userId() const
{
    return signedIn() ? m_services.auth->userId() : QString();
}

QString SettingsTabController::maskPhone(const QString &phone)
{
    // Empty in, empty out: the title and subtitle getters take an empty result as "no phone" and
    // fall back to a translation key.
    if (phone.isEmpty())
        return {};
    const QString code = phone.startsWith(u"+81"_s) ? u"+81"_s : u"+86"_s;
    return AuthService::maskPhoneNumber(phone, code);
}

// Works as a pair with `accountTitleText()`: exactly one of the two is non-empty. Signed out gives
// a key; signed in gives the text, or the generic key when there is neither nickname nor phone.
QString SettingsTabController::accountTitleKey() const
{
    if (!signedIn())
        return u"auth.entry.login"_s;
    return accountTitleText().isEmpty() ? u"auth.social.signedIn"_s : QString();
}

QString SettingsTabController::accountTitleText() const
{
    if (!signedIn())
        return {};
    // Relies on `signedIn()` implying a session, as the pointer is used without a further check.
    const AuthSessionPtr s = m_services.auth->session();
    // Cleaning comes before trimming and the emptiness test, so a nickname of nothing but spaces
    // counts as none and the masked phone takes its place.
    const QString nickname = DisplayLine::cleaned(s->nickname.value_or(QString())).trimmed();
    return nickname.isEmpty() ? maskPhone(s->phone.value_or(QString())) : nickname;
}

QString SettingsTabController::accountSubtitleKey() const
{
    if (!signedIn())
        return u"auth.login.subtitle"_s;
    return accountSubtitleText().isEmpty() ? u"profile.editTitle"_s : QString();
}

QString SettingsTabController::accountSubtitleText() const
{
    if (!signedIn())
        return {};
    return maskPhone(m_services.auth->session()->phone.value_or(QString()));
}

QString SettingsTabController::avatarUrl() const
{
    return signedIn() ? m_services.auth->avatarUrl() : QString();
}

QString SettingsTabController::languageLabelKey() const
{
    return m_services.localization ? m_services.localization->languageLabelKey() : u"language.system"_s;
}

// The name is also the last part of the key built by `paletteLabelKey()`, so "coral" needs a
// matching `theme.palette.` translation. The fallback is the same palette as in `swatchColors()`.
QString SettingsTabController::paletteName() const
{
    return m_services.theme ? m_services.theme->paletteName() : AppPalettes::name(AppPalette::coral);
}

QString SettingsTabController::themeMode() const
{
    return AppThemeController::modeName(
        m_services.theme ? m_services.theme->themeMode() : AppThemeController::ThemeMode::system);
}

QString SettingsTabController::themeModeLabelKey() const
{
    return m_services.theme ? m_services.theme->themeModeLabelKey() : u"theme.system"_s;
}

// Whatever is not "ja" reads as Chinese here, including an empty value or no service, while
// `nativeLanguageOptions()` marks nothing as selected in those cases.
QString SettingsTabController::nativeLanguageLabelKey() const
{
    return m_services.language && m_services.language->nativeLang() == u"ja" ? u"language.ja"_s
                                                                             : u"language.zh"_s;
}

// Uses `effective()`, as `windowCloseOptions()` does for its selected entry, so the row and the
// sheet agree.
QString SettingsTabController::windowCloseLabelKey() const
{
    return m_services.windowClose ? m_services.windowClose->labelKey(m_services.windowClose->effective())
                                  : QString();
}

QString SettingsTabController::minorModeLabelKey() const
{
    return m_services.minorMode && m_services.minorMode->isEnabled() ? u"minorMode.status.enabled"_s
                                                                     : u"minorMode.status.disabled"_s;
}

QVariantList SettingsTabController::appLanguageOptions() const
{
    // With no localization service the app counts as following the system, which leaves the first
    // option selected instead of none.
    const bool follows = !m_services.localization || m_services.localization->followsSystem();
    const QLocale current = m_services.localization ? m_services.localization->locale() : QLocale();
    QVariantList out { option(u"language.system"_s, follows, u"system"_s) };
    for (const QLocale &locale : LocalizationService::supportedLocales()) {
        const QString code = LocalizationService::localeToShortCode(locale);
        const QString label = code == u"en" ? u"language.en"_s
            : code == u"ja"                 ? u"language.ja"_s
                                            : u"language.zh"_s;
        // `!follows` keeps the selection single: when the system resolves to English, only the
        // "system" option is marked, not the English one as well. Territory is compared too, so
        // two locales of one language stay apart.
        const bool selected = !follows && current.language() == locale.language()
            && current.territory() == locale.territory();
        out << option(label, selected, LocalizationService::localeToTag(locale));
    }
    return out;
}

void SettingsTabController::chooseAppLanguage(const QVariant &value)
{
    if (!isText(value) || !m_services.localization)
        return;
    const QString tag = value.toString();
    // "system" is a reserved value from `appLanguageOptions()`, not a locale tag, so it must be
    // caught before `localeFromTag()`.
    if (tag == u"system")
        m_services.localization->followSystem();
    else
        m_services.localization->setLocale(LocalizationService::localeFromTag(tag));
}

QVariantList SettingsTabController::nativeLanguageOptions() const
{
    const QString stored = m_services.language ? m_services.language->nativeLang() : QString();
    return { option(u"language.zh"_s, stored == u"zh-Hans", u"zh-Hans"_s),
        option(u"language.ja"_s, stored == u"ja", u"ja"_s) };
}

void SettingsTabController::chooseNativeLanguage(const QVariant &value)
{
    if (!isText(value) || !m_services.language)
        return;
    const QString lang = value.toString();
    // Picking the language already stored, or one the service does not support, ends here without
    // a write.
    if (lang == m_services.language->nativeLang() || !LanguageSettingsService::isSupported(lang))
        return;
    m_services.language->setNativeLang(lang);
}

QVariantList SettingsTabController::windowCloseOptions() const
{
    if (!m_services.windowClose)
        return {};
    const WindowCloseService *w = m_services.windowClose;
    const WindowCloseBehavior current = w->effective();
    QVariantList out;
    // This list sets both which behaviours are offered and their order in the sheet.
    for (WindowCloseBehavior b : { WindowCloseBehavior::Tray, WindowCloseBehavior::Quit })
        out << option(w->labelKey(b), b == current, WindowCloseBehaviors::name(b));
    return out;
}

void SettingsTabController::chooseWindowClose(const QVariant &value)
{
    if (!isText(value) || !m_services.windowClose)
        return;
    // Inverse of the `name()` used for the option values; an unknown name gives no behaviour and
    // changes nothing.
    const auto behavior = WindowCloseBehaviors::fromName(value.toString());
    if (!behavior)
        return;
    // The same choice is stored and pushed again: the host may have lost it.
    [](QPointer<WindowCloseService> w, WindowCloseBehavior b) -> QCoro::Task<> {
        // The lambda captures nothing and takes its data as parameters, because those are copied
        // into the coroutine frame. Captures would live in the temporary lambda, which is gone
        // once this statement ends, while the coroutine may still be suspended.
        try {
            co_await w->setBehavior(b);
        } catch (const std::exception &e) {
            // Nobody awaits this task, so a failure has to be handled here or it would go
            // unnoticed.
            Log::warning(u"[Settings] window close behaviour not applied: "_s + QString::fromUtf8(e.what()));
        }
    }(m_services.windowClose, *behavior);
}

void SettingsTabController::setThemeMode(const QString &name)
{
    const auto mode = AppThemeController::modeFromName(name);
    if (mode && m_services.theme)
        m_services.theme->setThemeMode(*mode);
}

void SettingsTabController::setPalette(const QString &name)
{
    const auto palette = AppPalettes::fromName(name);
    if (palette && m_services.theme)
        m_services.theme->setPalette(*palette);
}

QStringList SettingsTabController::paletteNames() const
{
    QStringList out;
    for (AppPalette p : AppPalettes::all())
        out << AppPalettes::name(p);
    return out;
}

QVariantList SettingsTabController::swatchColors(const QString &name) const
{
    // An unknown name yields the coral swatch, so the caller gets two colours in any case.
    const AppPalette palette = AppPalettes::fromName(name).value_or(AppPalette::coral);
    // Asks `isDark()` and not the theme mode, since the mode "system" does not say which
    // brightness is in force.
    const Brightness b
        = m_services.theme && m_services.theme->isDark() ? Brightness::dark : Brightness::light;
    const PodcastTokens &tokens = AppPalettes::tokensFor(palette, b);
    return { tokens.accentLight, tokens.accent };
}

void SettingsTabController::openAccount()
{
    runOpenAccount();
}

QCoro::Task<> SettingsTabController::runOpenAccount()
{
    // Three ways out: no auth service opens the login root, a signed-out user gets the login gate,
    // and a signed-in one gets the profile page if it exists.
    if (!m_services.auth) {
        if (m_services.openLoginRoot)
            m_services.openLoginRoot();
        co_return;
    }
    if (!signedIn()) {
        // The gate's answer is not used: after a successful login the function still returns, and
        // the profile opens on the next tap.
        if (m_services.requireLogin)
            co_await m_services.requireLogin();
        co_return;
    }
    if (m_services.profilePage && m_services.pushInTab)
        m_services.pushInTab(u"/settings/profile"_s);
}

void SettingsTabController::logout()
{
    runLogout();
}

QCoro::Task<> SettingsTabController::runLogout()
{
    // The flag is set before the first await, so a second tap during a running sign-out returns
    // here.
    if (!m_services.auth || m_loggingOut)
        co_return;
    // The controller can be destroyed while the coroutine is suspended, so what is needed after an
    // await is copied into locals first.
    QPointer<SettingsTabController> self(this);
    QPointer<AuthController> auth = m_services.auth;
    auto failed = m_services.logoutFailed;
    m_loggingOut = true;
    Q_EMIT loggingOutChanged();
    try {
        // If stopping playback throws, `logout()` is skipped and the user stays signed in, with
        // the failure notice shown.
        if (m_services.stopPlayback)
            co_await m_services.stopPlayback();
        if (auth)
            co_await auth->logout();
    } catch (const std::exception &e) {
        Log::warning(u"Logout failed: "_s + QString::fromUtf8(e.what()));
        if (self && failed)
            failed();
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, as the catch block falls through. Without this
    // reset the guard at the top would block every later attempt.
    m_loggingOut = false;
    Q_EMIT loggingOutChanged();
}
