#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class Navigator;

// Callbacks the mounted shell (and the search field) install so that navigation, notices,
// shortcuts and the app menu can reach it. Each may be empty; users test and do nothing.
// `owner` records who installed a hook, so a disposing shell clears only its own.
struct ShellHooks {
    template<typename F> struct Hook {
        F fn;
        QPointer<QObject> owner;
        explicit operator bool() const { return bool(fn); }
        void set(QObject *o, F f)
        {
            owner = o;
            fn = std::move(f);
        }
        void clear()
        {
            fn = nullptr;
            owner = nullptr;
        }
        bool heldBy(const QObject *o) const { return fn && owner == o; }
    };

    static Hook<std::function<void(int)>> switchTab;
    static Hook<std::function<int()>> currentNavId;
    static Hook<std::function<Navigator *()>> paneContext;
    static Hook<std::function<void()>> openSearch;
    static Hook<std::function<void()>> openAbout;
    static Hook<std::function<void()>> refocusSearch;

    static void clearAllForTests();
};

// Nested navigators of the shell by nav id; an entry is removed only by its own shell.
class NestedNavigatorRegistry {
public:
    static void put(int navId, Navigator *navigator);
    // The navigator, or null when none is registered or its view is not mounted.
    static Navigator *find(int navId);
    static bool isRegistered(int navId);
    static void removeIfHeld(int navId, const Navigator *navigator);
    static void clearForTests();
};
