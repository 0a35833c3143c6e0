#pragma once

#include <QList>
#include <QUrl>

class QQmlEngine;

// Loads page types on the engine's type-loader thread before they are first made. A page made
// while its types are still unknown waits for that thread to read every file it names; loaded
// ahead, while the main thread starts the library, the wait is gone when the page is made.
namespace PagePrefetch {

// Starts an asynchronous load of each url, in order; the loaded types stay in the engine's
// cache. The components are the engine's and go with it. A url that fails to load is logged.
void start(QQmlEngine *engine, const QList<QUrl> &urls);

// What a start shows below the root page, in the order it makes them: the bootstrap page, the
// home page, a tab's root host and the Discover tab's pages.
QList<QUrl> firstPages();

} // namespace PagePrefetch
