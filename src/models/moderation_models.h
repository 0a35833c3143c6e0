#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A set that keeps the order in which members were first added.
template<typename T> class OrderedSet {
public:
    bool insert(const T &v)
    {
        if (m_index.contains(v))
            return false;
        m_index.insert(v);
        m_items.append(v);
        return true;
    }
    bool contains(const T &v) const { return m_index.contains(v); }
    const QList<T> &values() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    friend bool operator==(const OrderedSet &a, const OrderedSet &b) { return a.m_items == b.m_items; }

private:
    QList<T> m_items;
    QSet<T> m_index;
};

// The versioned public list of taken-down shows and episodes.
struct TakedownList {
    QString version;
    OrderedSet<QString> showIds;
    OrderedSet<qint64> appleCollectionIds;
    OrderedSet<QString> episodeKeys; // show id + U+0000 + rss guid

    static QString episodeKey(const QString &showId, const QString &rssGuid);
    bool hidesShow(const QString &showId) const { return showIds.contains(showId); }
    bool hidesEpisode(const QString &showId, const QString &rssGuid) const
    {
        return episodeKeys.contains(episodeKey(showId, rssGuid));
    }

    // Throws std::runtime_error when "show_ids" or "apple_collection_ids" is present and not a
    // list: the list is unreadable.
    static TakedownList fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const TakedownList &, const TakedownList &) = default;
};

enum class TakedownKind { Show, Episode };

namespace TakedownKinds {
QString wireValue(TakedownKind kind);
// Exact wire values only.
std::optional<TakedownKind> fromWire(const QJsonValue &value);
} // namespace TakedownKinds

// One entry of the internal takedown administration list.
struct TakedownItem {
    TakedownKind kind = TakedownKind::Show;
    QString showId;
    QString rssGuid;
    QString title;
    QString showTitle;
    QString coverUrl;
    QString reason;
    std::optional<QDateTime> createdAt; // as sent, not converted to UTC

    // None when the kind is not a known wire value.
    static std::optional<TakedownItem> fromJson(const QJsonObject &json);
};

// Whether a show (or an episode's transcript) has dynamically inserted ads.
enum class ShowDaiState { Unknown, Yes, No };

namespace ShowDaiStates {
ShowDaiState parse(const QJsonValue &value); // exact "yes" / "no", else Unknown
QString wireValue(ShowDaiState state); // "" for Unknown
} // namespace ShowDaiStates

struct ShowDaiTag {
    QString title;
    QString override_; // "" when no override is set
    qint64 yesUsers = 0;
    qint64 noUsers = 0;
    ShowDaiState autoState = ShowDaiState::Unknown;
    qint64 yesThreshold = 0;
    qint64 noThreshold = 0;

    static ShowDaiTag fromJson(const QJsonObject &json);
};

struct ShowLangTag {
    QString title;
    QString language;
    QString langTarget;
    QString langFrom;

    static ShowLangTag fromJson(const QJsonObject &json);
};
