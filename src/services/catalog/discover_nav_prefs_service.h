#pragma once

#include "models/catalog_models.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class KeyValueStore;
class PodcastCategoriesProvider;

// Per user (or guest): the order of the discover tab's category tabs and which ones are hidden.
// The Language genre "2001" is pinned: first when it exists, never moved or hidden. Nothing is
// cached: every question reads the store afresh, so a user switch needs only a new revision.
class DiscoverNavPrefsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    using CurrentUserIdFn = std::function<std::optional<QString>()>;
    static inline const QString pinnedGenreId = QStringLiteral("2001");
    static inline const QString keyPrefix = QStringLiteral("discover_nav_prefs.v1.");

    DiscoverNavPrefsService(int revision, KeyValueStore *store, CurrentUserIdFn currentUserId,
        PodcastCategoriesProvider *categories, QObject *parent = nullptr);

    int revision() const { return m_revision; }
    // "discover_nav_prefs.v1." + the trimmed user id, or "...__guest__".
    QString storageKey() const;

    // The tabs in order, the pinned category first when it exists.
    QList<PodcastCategory> visibleCategories() const;
    QList<PodcastCategory> hiddenCategories() const;

    // Each stores the full order and returns true, or changes nothing and returns false.
    bool hide(const QString &genreId);
    bool unhide(const QString &genreId);
    // Positions into visibleCategories(); the pinned first tab never moves and is never a target.
    bool reorderVisible(int from, int to);
    // The signed-in user changed (or only their token): views read again.
    void reloadForCurrentUser();

Q_SIGNALS:
    void revisionChanged();
    // The revision rose or the category list changed: what views show may differ.
    void categoriesChanged();

private:
    struct Stored {
        QStringList order;
        QStringList hidden;
    };
    struct Resolved {
        QList<PodcastCategory> visible;
        QList<PodcastCategory> hidden;
        bool pinned = false; // visible starts with the pinned category
        QStringList movableIds() const;
        QStringList hiddenIds() const;
    };
    Stored read() const;
    Resolved resolve() const;
    void write(const QStringList &order, const QStringList &hidden);
    void bump();

    KeyValueStore *m_store;
    CurrentUserIdFn m_currentUserId;
    QPointer<PodcastCategoriesProvider> m_categories;
    int m_revision = 0;
};
