#pragma once

#include "features/show_detail/show_detail_controller.h"
#include "models/episode_detail_arguments.h"
#include "models/feedback_arguments.h"
#include "models/rss_episode.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

class AudioPlayerService;
class KeyValueStore;
class Navigator;
class PlayerExpansion;
class NavRoute;
class WindowMetrics;

// A push under a nav id that no shell registered.
class NavigationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The navigation operations every feature calls. Each picks the root navigator or a tab's
// navigator from the window and the mounted shell; none keeps state of its own. A returned
// route completes with the pushed page's result; null means nothing was pushed.
namespace AppNav {
// Where the operations look: the root navigator and the window it is shown in.
void attachRoot(Navigator *root, WindowMetrics *metrics);
void detachRootForTests();
Navigator *rootNavigator();

// What the operations read of the service graph; the composition root hands it in once the
// graph is built. Each part may be missing: its operation then does nothing.
struct Inputs {
    QPointer<KeyValueStore> store; // the player's "open full screen" preference
    QPointer<PlayerExpansion> expansion;
    QPointer<AudioPlayerService> player; // the now-playing episode
};
void setInputs(Inputs inputs);

bool isWide();
Navigator *currentTabNavigator();

NavRoute *pushModal(const QString &name, const QVariant &arguments = {});
// The in-tab form of a modal route; throws std::invalid_argument for other names.
NavRoute *buildModalPage(const QString &name, const QVariant &arguments);
// Throws NavigationError when no navigator is registered under navId.
NavRoute *pushInTab(const QString &name, int navId, const QVariant &arguments = {}, bool fromMaster = false);
NavRoute *openWebView(const QString &title, const QUrl &url, bool rootLevel = false);
NavRoute *openDictionarySettings();
struct EpisodePlayerRequest {
    RssEpisode episode;
    QString coverUrl;
    QString showId;
    QString showTitle;
    bool autoplay = true;
    bool replaceStack = false;
    QString showAuthor;
    std::optional<qint64> startAtMs;
};
NavRoute *openEpisodePlayer(const EpisodePlayerRequest &request);
void applyPreferredPlayerMode();
NavRoute *openNowPlaying();
NavRoute *openReview();
NavRoute *pushVocabDetail(const QString &vocabId);
NavRoute *openFollowedShows();
void clearTabPane();
// A dialog (QML component) in the current pane when the shell is mounted, else on the root.
NavRoute *showGlobalDialog(
    const QUrl &dialog, const QVariantMap &properties = {}, bool barrierDismissible = false);
// The current tab's nested navigator, or null.
Navigator *shellPaneContext();

// The name of the root's topmost named route (dialogs have none; "" without one), and the
// whole root stack replaced by the page of `name`.
QString currentRouteName();
void replaceRootStack(const QString &name);

bool maybePopTabToRoot(int navId);
void dismissRootOverlays();
} // namespace AppNav
