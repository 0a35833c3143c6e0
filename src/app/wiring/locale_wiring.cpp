/*
 * Settles which localization and theme controllers the rest of the graph uses: one the foundation
 * already carries is reused, a missing one is created with the foundation's owner.
 */
#include "app/wiring/graph.h"
#include "shell/localization/localization_service.h"
#include "shell/theme/app_theme_controller.h"
#include "utils/user_id.h"

namespace Wiring {

LocaleAndTheme buildLocaleAndTheme(const Foundation &f, const Auth &auth)
{
    auto currentUserId = auth.currentUserId;
    LocalizationController *localization = f.localizationController;
    if (!localization)
        localization = new LocalizationController(
            f.localization, [currentUserId] { return UserId::orEmpty(currentUserId); }, f.owner);
    // Keep the root's theme controller, only hand it the user.
    if (f.theme) {
        f.theme->bindCurrentUserIdProvider(currentUserId);
        return { localization, f.theme, false };
    }
    // True marks a theme controller created here; the branch above reports false for one that
    // existed before.
    return { localization, new AppThemeController(f.store, currentUserId, f.owner), true };
}

} // namespace Wiring
