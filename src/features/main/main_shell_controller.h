#pragma once

#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "shell/navigation/navigator.h"
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>

class Navigator;
class NavRoute;
class PlayerExpansion;
class QQuickItem;
class TabBarVisibilityController;
class WindowMetrics;

// What the shell works with, handed over by the wiring: the app-wide tab bar and player
// states (shared by every shell), and whether the minor-mode prompt is due.
struct MainShellServices {
    TabBarVisibilityController *visibility = nullptr;
    PlayerExpansion *expansion = nullptr;
    std::function<bool()> minorModeShouldPrompt;
    // Finishes once the start's account notices were answered: the prompt comes after them.
    std::function<QFuture<void>()> startupNoticesDone;
};

// The main shell's state: the current tab, the three nested navigators, taps and re-taps,
// back, search, About, and the rule that collapses the expanded player. The QML shell draws
// it; every decision is taken here.
class MainShellController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ShellScreens.createShell makes it")
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int currentNavId READ currentNavId NOTIFY currentIndexChanged)
    Q_PROPERTY(bool wide READ isWide NOTIFY wideChanged)
    // The home page's first frame is on screen (see watchForShownFrame).
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(Navigator *discoverNavigator READ discoverNavigator CONSTANT)
    Q_PROPERTY(Navigator *vocabularyNavigator READ vocabularyNavigator CONSTANT)
    Q_PROPERTY(Navigator *settingsNavigator READ settingsNavigator CONSTANT)
    Q_PROPERTY(TabBarVisibilityController *visibility READ visibility CONSTANT)
    Q_PROPERTY(PlayerExpansion *expansion READ expansion CONSTANT)
    Q_PROPERTY(QStringList topRouteNames READ topRouteNames NOTIFY topRoutesChanged)
    // The show page controller on top of the current tab ("/show" with a registered controller),
    // for the search button; and the one an in-show search on top searches, for the bottom bar.
    Q_PROPERTY(QObject *topShow READ topShow NOTIFY topShowChanged)
    Q_PROPERTY(QObject *topEpisodeSearchShow READ topEpisodeSearchShow NOTIFY topShowChanged)
    Q_PROPERTY(
        QObject *settingsTabRoot READ settingsTabRoot WRITE setSettingsTabRoot NOTIFY settingsTabRootChanged)
public:
    // `rootArguments`: the arguments of the "/home" route.
    MainShellController(const QVariant &rootArguments, MainShellServices services,
        WindowMetrics *metrics = nullptr, QObject *parent = nullptr);
    ~MainShellController() override;

    // The first tab from `initialNavId` (an integer 1..3), else Discover.
    static int initialIndexFor(const QVariant &rootArguments);

    int currentIndex() const { return m_currentIndex; }
    int currentNavId() const { return m_currentIndex + 1; }
    bool isWide() const;
    Navigator *navigator(int navId) const;
    Navigator *discoverNavigator() const { return navigator(1); }
    Navigator *vocabularyNavigator() const { return navigator(2); }
    Navigator *settingsNavigator() const { return navigator(3); }
    TabBarVisibilityController *visibility() const { return m_visibility; }
    PlayerExpansion *expansion() const { return m_expansion; }
    QStringList topRouteNames() const;
    // The route on top of a tab's navigator (null before its first push).
    NavRoute *topRoute(int navId) const;
    QObject *settingsTabRoot() const { return m_settingsTabRoot; }
    QObject *topShow() const;
    QObject *topEpisodeSearchShow() const;
    void setSettingsTabRoot(QObject *root);

    Q_INVOKABLE void switchTabForNav(int navId);
    Q_INVOKABLE void onTabSelected(int index);
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openAboutFromMenu();
    // The back action; true when it was handed to the platform (nothing left to pop).
    Q_INVOKABLE bool onPopInvoked(bool didPop = false);
    Q_INVOKABLE Navigator *currentNestedNavigator() const;
    // Runs after the first frame.
    Q_INVOKABLE void afterFirstFrame();
    // Emits shownOnScreen once the window of `item` has swapped a frame after this call (at
    // once when the item is in no window): the tabs not in view are made after the first frame.
    Q_INVOKABLE void watchForShownFrame(QQuickItem *item);
    bool isShown() const { return m_shown; }

    // Builds the page of a name in a tab's navigator (the tab root for unknown names).
    NavRoute *generateTabRoute(int navId, const QString &name, const QVariant &arguments);

Q_SIGNALS:
    void currentIndexChanged();
    void wideChanged();
    void topRoutesChanged();
    void settingsTabRootChanged();
    void topShowChanged();
    // Nothing is left to go back to: the platform's back action (a no-op on desktop).
    void systemBackRequested();
    // The minor-mode launch prompt should be shown.
    void minorModePromptRequested();
    void shownChanged();
    void shownOnScreen();

private:
    void promptMinorModeIfDue();
    void markShown();
    void setCurrentIndex(int index);
    void observe(int navId, Navigator *nav);
    void onTopRouteChanged(int navId);

    int m_currentIndex = 0;
    QPointer<TabBarVisibilityController> m_visibility;
    QPointer<PlayerExpansion> m_expansion;
    QPointer<WindowMetrics> m_metrics;
    std::function<bool()> m_minorModeShouldPrompt;
    std::function<QFuture<void>()> m_startupNoticesDone;
    bool m_minorPromptShown = false;
    bool m_shown = false;
    std::array<Navigator *, 3> m_navs {};
    std::array<QPointer<NavRoute>, 3> m_topRoutes {};
    QPointer<QObject> m_settingsTabRoot;
    bool m_lastWide = false;
};
