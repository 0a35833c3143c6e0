#pragma once

#include "app/app_binding.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/root_route_observer.h"
#include "shell/theme/app_theme_controller.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class AppLogger;
class KeyValueStore;
class LocalizationService;
class QJSEngine;
class QQmlEngine;

// The root app object: title, themes, translations, the root navigator starting at "/",
// the binding that builds the service graph, and the reactions to returning to the
// foreground. QML reaches the app-wide state through this object, the `App` singleton of the
// "Merlowave" module; the theme is the module's `Theme`, texts are qsTr("group.key"). Pages
// get their controllers from their area's Screens singleton (beside their pages), not from here.
class MerlowaveApp : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(QString title READ title NOTIFY localeChanged)
    Q_PROPERTY(Navigator *navigator READ navigator CONSTANT)
    Q_PROPERTY(RootRouteObserver *routeObserver READ routeObserver CONSTANT)
    Q_PROPERTY(WindowMetrics *metrics READ metrics CONSTANT)
    Q_PROPERTY(QObject *logger READ logger CONSTANT)
    Q_PROPERTY(QObject *localization READ localization CONSTANT)
public:
    MerlowaveApp(KeyValueStore *store, ChannelMessenger *messenger, QObject *parent = nullptr);
    ~MerlowaveApp() override;

    // The first build: theme controller, service graph, then the first route "/".
    void build();
    bool isBuilt() const { return m_built; }
    // Readies an engine for the "Merlowave" module: its import path, and qsTr bindings that
    // follow the language. The module's types register themselves.
    void registerWithQml(QQmlEngine *engine);
    // Where the engine finds the app's modules; the same order however often it is called.
    static void addImportPaths(QQmlEngine *engine);
    static QUrl rootUrl();
    // What the system palette prefers, for the theme mode "system" (false without a GUI).
    static bool systemPrefersDark();
    // The app object QML's `App` is (the newest one; tests make several).
    static MerlowaveApp *current();
    static MerlowaveApp *create(QQmlEngine *, QJSEngine *);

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

    // A translated text with its "@name" placeholders filled: App.fill(qsTr("key"), {name: v}).
    Q_INVOKABLE QString fill(const QString &text, const QVariantMap &params) const;
    // The shell's pages, from the route tables: a tab's root page and the wide detail pane's.
    Q_INVOKABLE QUrl tabRootPage(int navId) const;
    Q_INVOKABLE QUrl detailRootPage(int navId) const;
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A language change rebuilds the theme (its fonts) and every qsTr text; a change of the
    // system's palette rebuilds the theme when it follows the system.
    void applyLocale();
    void applySystemPalette();
    QPointer<KeyValueStore> m_store;
    QPointer<ChannelMessenger> m_messenger;
    Navigator *m_root;
    WindowMetrics *m_metrics;
    AppBinding *m_binding;
    QList<QPointer<QQmlEngine>> m_engines;
    bool m_built = false;
    bool m_seenActive = false;
    Qt::ApplicationState m_lastState = Qt::ApplicationInactive;
};
