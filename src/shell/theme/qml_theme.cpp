/*
 * Keeps a copy of the current controller's theme for QML and announces each renewal. Exactly one
 * controller is followed at a time: switching moves the connection, then refreshes.
 */
#include "qml_theme.h"

#include "shell/theme/app_theme_controller.h"

#include <QQmlEngine>
#include <algorithm>

// Light coral stands in until a controller is set, so early bindings have colours.
QmlTheme::QmlTheme()
    : m_scheme(AppTheme::forPalette(AppPalette::coral, Brightness::light, QLocale()))
{ }

QmlTheme *QmlTheme::instance()
{
    // One for the process, like the controllers it follows; QML never owns it.
    static QmlTheme *theme = [] {
        auto *t = new QmlTheme;
        QQmlEngine::setObjectOwnership(t, QQmlEngine::CppOwnership);
        return t;
    }();
    return theme;
}

QmlTheme *QmlTheme::create(QQmlEngine *, QJSEngine *)
{
    return instance();
}

void QmlTheme::setController(AppThemeController *controller)
{
    if (controller == m_controller)
        return;
    // Without this, the former controller would go on triggering refreshes.
    disconnect(m_connection);
    m_controller = controller;
    if (controller)
        m_connection = connect(controller, &AppThemeController::themeChanged, this, &QmlTheme::refresh);
    refresh();
}

void QmlTheme::refresh()
{
    // With no controller the last theme stays in place.
    if (m_controller)
        m_scheme = m_controller->theme();
    Q_EMIT changed();
}

QColor QmlTheme::secondaryText() const
{
    return m_scheme.onSurfaceVariant.alpha() > 0 ? m_scheme.onSurfaceVariant : m_scheme.onSurface;
}

QColor QmlTheme::outlineVariant() const
{
    return m_scheme.outline.alpha() > 0 ? m_scheme.outline : m_scheme.onSurface;
}

QColor QmlTheme::alpha(const QColor &color, double alpha) const
{
    QColor c = color;
    // Replaces the colour's own alpha instead of multiplying it; 1.4 counts as 1.
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}
