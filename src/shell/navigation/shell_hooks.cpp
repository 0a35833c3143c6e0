/*
 * Holds the process-wide hooks into the shell and a registry of tab navigators by nav id. The
 * registry keeps weak pointers, so a destroyed navigator reads as null and its entry may stay
 * behind.
 */
#include "shell_hooks.h"

#include "shell/navigation/navigator.h"

#include <QHash>

ShellHooks::Hook<std::function<void(int)>> ShellHooks::switchTab;
ShellHooks::Hook<std::function<int()>> ShellHooks::currentNavId;
ShellHooks::Hook<std::function<Navigator *()>> ShellHooks::paneContext;
ShellHooks::Hook<std::function<void()>> ShellHooks::openSearch;
ShellHooks::Hook<std::function<void()>> ShellHooks::openAbout;
ShellHooks::Hook<std::function<void()>> ShellHooks::refocusSearch;

void ShellHooks::clearAllForTests()
{
    switchTab.clear();
    currentNavId.clear();
    paneContext.clear();
    openSearch.clear();
    openAbout.clear();
    refocusSearch.clear();
}

namespace {
QHash<int, QPointer<Navigator>> &entries()
{
    static QHash<int, QPointer<Navigator>> e;
    return e;
}
} // namespace

void NestedNavigatorRegistry::put(int navId, Navigator *navigator)
{
    entries().insert(navId, navigator);
}

Navigator *NestedNavigatorRegistry::find(int navId)
{
    Navigator *n = entries().value(navId);
    return n && n->isMounted() ? n : nullptr;
}

// Unlike find, this also counts a navigator that is registered but unmounted.
bool NestedNavigatorRegistry::isRegistered(int navId)
{
    return entries().value(navId) != nullptr;
}

// The comparison protects a successor: if a new navigator was put under the same id first, the old
// one's removal leaves it in place.
void NestedNavigatorRegistry::removeIfHeld(int navId, const Navigator *navigator)
{
    auto it = entries().find(navId);
    if (it != entries().end() && it.value() == navigator)
        entries().erase(it);
}

void NestedNavigatorRegistry::clearForTests()
{
    entries().clear();
}
