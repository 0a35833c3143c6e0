#pragma once

#include "app/app_binding.h"
#include "app/layout/adaptive_layout.h"
#include "app/navigation/navigator.h"
#include "app/navigation/root_route_observer.h"
#include "app/theme/app_theme_controller.h"
#include "features/main/main_shell_controller.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class AppLogger;
class KeyValueStore;
class LocalizationService;
class QQmlEngine;

// The root app object: title, themes, translations, the root navigator starting at "/",
// the binding that builds the service graph, and the reactions to returning to the
// foreground. QML reaches everything through this one object, registered as the `App`
// singleton of the "Merlowave" module.
class MerlowaveApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY localeChanged)
    Q_PROPERTY(QString locale READ localeTag NOTIFY localeChanged)
    Q_PROPERTY(Navigator *navigator READ navigator CONSTANT)
    Q_PROPERTY(RootRouteObserver *routeObserver READ routeObserver CONSTANT)
    Q_PROPERTY(WindowMetrics *metrics READ metrics CONSTANT)
    Q_PROPERTY(AppThemeController *theme READ theme NOTIFY themeControllerChanged)
    Q_PROPERTY(QObject *logger READ logger CONSTANT)
    Q_PROPERTY(QObject *localization READ localization CONSTANT)
public:
    MerlowaveApp(KeyValueStore *store, ChannelMessenger *messenger, QObject *parent = nullptr);
    ~MerlowaveApp() override;

    // The first build: theme controller, service graph, then the first route "/".
    void build();
    bool isBuilt() const { return m_built; }
    // Registers the `App` singleton and the types QML names.
    void registerWithQml(QQmlEngine *engine);
    static QUrl rootUrl() { return QUrl(QStringLiteral("qrc:/app/Root.qml")); }

    QString title() const;
    QString localeTag() const;
    Navigator *navigator() const { return m_root; }
    RootRouteObserver *routeObserver() const { return RootRouteObserver::instance(); }
    WindowMetrics *metrics() const { return m_metrics; }
    AppThemeController *theme() const;
    QObject *logger() const;
    QObject *localization() const;
    AppBinding *binding() const { return m_binding; }

    // Return to the foreground and the other lifecycle changes.
    void handleApplicationState(Qt::ApplicationState state);

    Q_INVOKABLE QString tr(const QString &key, const QVariantMap &params = {}) const;
    Q_INVOKABLE QUrl pageUrl(const QString &pathBelowSrc) const;
    // The page, or a stand-in below src/ while it has not landed.
    Q_INVOKABLE QUrl pageUrlOr(const QString &pathBelowSrc, const QString &standIn) const;
    Q_INVOKABLE MainShellController *createShell(const QVariant &rootArguments, QObject *owner);
    Q_INVOKABLE void replaceRoot(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE void pushRoot(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE bool back();
    Q_INVOKABLE void pushModal(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE void pushInTab(
        const QString &name, int navId, const QVariant &arguments = {}, bool fromMaster = false);
    Q_INVOKABLE void openWebView(const QString &title, const QUrl &url, bool rootLevel = false);
    Q_INVOKABLE void openDictionarySettings();
    Q_INVOKABLE void openReview();
    Q_INVOKABLE void openNowPlaying();
    Q_INVOKABLE void openFollowedShows();
    Q_INVOKABLE void copyToClipboard(const QString &text);

Q_SIGNALS:
    void localeChanged();
    void themeControllerChanged();

private:
    QPointer<KeyValueStore> m_store;
    QPointer<ChannelMessenger> m_messenger;
    Navigator *m_root;
    WindowMetrics *m_metrics;
    AppBinding *m_binding;
    bool m_built = false;
    bool m_seenActive = false;
    Qt::ApplicationState m_lastState = Qt::ApplicationInactive;
};
