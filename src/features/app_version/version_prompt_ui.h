#pragma once

#include "features/app_version/app_version_controller.h"

// The version controller's screens: the optional-update prompt over the whole app (one at a
// time), the notices, and the root stack it reads and replaces.
namespace VersionPromptUi {
AppVersionController::Ui make();
} // namespace VersionPromptUi
