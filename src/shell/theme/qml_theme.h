#pragma once

#include "shell/theme/app_theme_controller.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The one way QML reaches the theme: `Theme.tokens.surface`, `Theme.scheme.onSurface` and the
// colours the kit derives from them. Follows whichever controller the app installs (the
// guest's first, then the signed-in user's), so every binding moves when the theme does.
class QmlTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(PodcastTokens tokens READ tokens NOTIFY changed)
    Q_PROPERTY(AppThemeData scheme READ scheme NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
public:
    static QmlTheme *instance();
    static QmlTheme *create(QQmlEngine *, QJSEngine *);

    void setController(AppThemeController *controller);
    AppThemeController *controller() const { return m_controller; }

    PodcastTokens tokens() const { return m_scheme.tokens; }
    AppThemeData scheme() const { return m_scheme; }
    bool dark() const { return m_scheme.dark; }
    QString fontFamily() const { return m_scheme.fontFamilies.value(0); }
    // The scheme's variant colours, or the plain ones when a palette leaves them unset.
    QColor secondaryText() const;
    QColor outlineVariant() const;
    QColor scrim() const { return QColor(0x14, 0x0e, 0x0a, 0x59); }

    Q_INVOKABLE QColor alpha(const QColor &color, double alpha) const;

Q_SIGNALS:
    void changed();

private:
    QmlTheme();
    void refresh();
    QPointer<AppThemeController> m_controller;
    QMetaObject::Connection m_connection;
    AppThemeData m_scheme;
};
