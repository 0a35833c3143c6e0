/*
 * Puts a callback into the shell's one refocusSearch hook, held in this object's name, and turns a
 * call of it into the refocusRequested signal.
 */
#include "features/search/search_focus_hook.h"

#include "shell/navigation/shell_hooks.h"

#include <QPointer>

SearchFocusHook::SearchFocusHook(QObject *parent)
    : QObject(parent)
{ }

SearchFocusHook::~SearchFocusHook()
{
    uninstall();
}

void SearchFocusHook::install()
{
    QPointer<SearchFocusHook> self(this);
    ShellHooks::refocusSearch.set(this, [self] {
        if (self)
            Q_EMIT self->refocusRequested();
    });
    Q_EMIT holdingChanged();
}

void SearchFocusHook::uninstall()
{
    // A newer field may have taken the hook since; clearing it then would cut that field off.
    if (!ShellHooks::refocusSearch.heldBy(this))
        return;
    ShellHooks::refocusSearch.clear();
    Q_EMIT holdingChanged();
}

bool SearchFocusHook::holding() const
{
    return ShellHooks::refocusSearch.heldBy(this);
}
