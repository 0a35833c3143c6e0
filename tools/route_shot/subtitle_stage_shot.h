#pragma once

#include <QString>

class QQuickView;

// The subtitle stage for pictures, over a scripted engine and local demo lines translated into
// the UI language (Chinese for English). `state`: "bilingual", "original", "translation",
// "hint" (no translation), "login", "aligning", "request", "unsupported", "loading",
// "failed", "off".
namespace SubtitleStageShot {
bool show(QQuickView &view, const QString &state, const QString &uiLanguage);
}
