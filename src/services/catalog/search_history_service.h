#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class KeyValueStore;

// The last ten show searches of each user (a guest has one list of its own), newest first,
// without two entries that differ only in letter case.
class SearchHistoryService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    using CurrentUserIdFn = std::function<std::optional<QString>()>;
    static constexpr int maxEntries = 10;
    static constexpr const char *keyPrefix = "podcast_search_history.v1";

    SearchHistoryService(KeyValueStore *store, CurrentUserIdFn currentUserId, QObject *parent = nullptr);

    // The key of the user signed in now ("…v1.<id>", or "…v1.__guest__").
    QString currentKey() const;
    QStringList entries() const;
    // Puts the trimmed query first; nothing for a blank one.
    void record(const QString &query);
    void clear();
    // Grows by one after every write attempt.
    int revision() const { return m_revision; }

Q_SIGNALS:
    void revisionChanged();

private:
    void write(const QStringList &list);

    KeyValueStore *m_store;
    CurrentUserIdFn m_currentUserId;
    int m_revision = 0;
};
