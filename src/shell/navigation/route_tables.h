#pragma once

#include "shell/navigation/navigator.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

// Nav ids of the three tabs and their index in the shell.
namespace NavIds {
inline constexpr int discover = 1;
inline constexpr int vocabulary = 2;
inline constexpr int settings = 3;
// Index 0..2 of a nav id, or -1.
inline int indexOf(int navId)
{
    return navId >= 1 && navId <= 3 ? navId - 1 : -1;
}
inline int navIdAt(int index)
{
    return index >= 0 && index <= 2 ? index + 1 : settings;
}
} // namespace NavIds

namespace PageUrls {
// A screen's QML file by its path below src/; a missing file (a wrong path) gives the page that
// names the route.
QUrl resolve(const QString &pathBelowSrc);
QUrl placeholder();
// The URL of a file of the QML module by its path below src/, whether it exists or not.
QUrl inModule(const QString &pathBelowSrc);
} // namespace PageUrls

// The main shell's own pages.
namespace ShellPages {
// A tab's root page.
QUrl tabRoot(int navId);
// The wide detail pane's root for a tab: Discover's detail root, else the empty placeholder.
QUrl detailRoot(int navId);
// The first route of each tab's navigator.
QUrl tabRootHost();
// The Discover pager's Library page.
QUrl discoverLibraryPage();
// The followed shows page, empty until it lands (the Discover detail root then shows the
// placeholder).
QUrl followedShowsPage();
} // namespace ShellPages

// The root route table, in its fixed order.
namespace AppPages {
struct RootRoute {
    QString path;
    QString page; // QML file below src/
    NavRoute::Form form = NavRoute::Form::Page;
    NavRoute::Transition transition = NavRoute::Transition::Default;
    bool hasBinding = false;
};
const QList<RootRoute> &pages();
std::optional<RootRoute> find(const QString &path);
// Builds the root route of a name (null for an unknown name) and runs its binding.
NavRoute *build(const QString &name, const QVariant &arguments);
// A route's binding, installed by the feature that owns its controller (e.g. "/onboarding").
void setBinding(const QString &path, std::function<void(NavRoute *)> binding);
} // namespace AppPages

// The names each tab's nested navigator builds.
namespace TabRoutes {
enum class Argument { None, Any, ShowId, EpisodeArguments, Author, VocabIdText, Required };
struct TabRoute {
    int navId = 0; // 0: any tab
    QString path;
    QString page;
    Argument argument = Argument::None;
};
const QList<TabRoute> &table();
// Rows for any tab first, then this nav id's rows.
std::optional<TabRoute> find(int navId, const QString &name);
// The page's argument as the table reads it from the route arguments.
QVariant readArgument(Argument kind, const QVariant &arguments);

// The six route names that AppNav.pushModal takes.
const QStringList &modalNames();
// Top routes that keep an expanded player expanded.
bool keepsPlayerExpanded(const QString &name);
} // namespace TabRoutes

namespace ShowDetailArgs {
// Text, or a map with "showId"; else none.
std::optional<QString> readShowId(const QVariant &arguments);
} // namespace ShowDetailArgs
namespace AuthorArgs {
std::optional<QString> readAuthor(const QVariant &arguments);
} // namespace AuthorArgs
