#pragma once

#include "shell/theme/app_theme.h"
#include "utils/translator.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class ScreenLookupController;

namespace PanelAppearance {
// The panel's colours (32-bit ARGB) and texts, and whether the theme is dark.
QVariantMap build(const AppThemeData &theme, const Translator &translate);
} // namespace PanelAppearance

// Sends the app's look to the host's panel whenever it changes: on every rebuild (a change of
// theme or language) the appearance is made and compared, as text, with the one sent last; a
// different one goes to the controller after the current event-loop turn, an equal one not at
// all.
class ScreenLookupAppearanceBridge : public QObject {
    Q_OBJECT
public:
    ScreenLookupAppearanceBridge(ScreenLookupController *controller, std::function<AppThemeData()> theme,
        Translator translate, QObject *parent = nullptr);

    void rebuild();
    int sentCount() const { return m_sent; }

private:
    QPointer<ScreenLookupController> m_controller;
    std::function<AppThemeData()> m_theme;
    Translator m_translate;
    QByteArray m_last;
    int m_sent = 0;
};
