#pragma once

#include <QString>

class QQuickView;

// The sign-in screens for pictures, over the app's own services (no backend is asked): the
// sign-in gate opens "/login" as the app does (inside the current pane on wide windows), then
// `what` sets the scene: "page", "consent" (the consent popover), "sheet" (the phone sheet in
// code mode: a bottom sheet, or its page on wide windows), "password" (password mode with the
// error of a refused password), "code" (the code page with three digits typed), "code-error"
// (a refused code), "wait" (the browser wait dialog), "qr" (the messenger's QR dialog).
namespace LoginShot {
bool show(QQuickView &view, const QString &what);
} // namespace LoginShot
