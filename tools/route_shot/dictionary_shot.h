#pragma once

#include <QPointF>
#include <QString>

#include <optional>

class QQuickView;

// The dictionary card over the running app, for pictures: the lookup session of the app's
// controller without the sign-in gate, shown as the app shows it (popover with an anchor on
// wide windows, else the sheet).
namespace DictionaryShot {
// Before the app starts: the native language, the dictionary source and, when given, an
// offline database file and an MDict dictionary (.mdx with its .mdd siblings) to import.
void seed(const QString &supportDir, const QString &nativeLanguage, const QString &source,
    const QString &offlineDb, const QString &mdx);
bool show(QQuickView &view, const QString &word, std::optional<QPointF> anchor);
// True once every web view in the window (an MDict page) finished loading.
bool pagesLoaded(QQuickView &view);
} // namespace DictionaryShot
