#pragma once

#include "services/window/window_close_service.h"

// The window-close service's question: the close dialog over the whole app, answered with the
// behaviour the user chose (none when dismissed).
namespace CloseDialogUi {
WindowCloseService::CloseDialog make();
} // namespace CloseDialogUi
