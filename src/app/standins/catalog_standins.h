#pragma once

#include "app/standins/standin.h"
#include "models/rss_episode.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <optional>

namespace Standin {

struct EpisodeDetailArguments {
    Q_GADGET
    Q_PROPERTY(QString showId MEMBER showId)
    Q_PROPERTY(QString showTitle MEMBER showTitle)
    Q_PROPERTY(bool autoplay MEMBER autoplay)
public:
    RssEpisode episode;
    QString showId;
    QString showTitle;
    QString showAuthor;
    QString coverUrl;
    bool openSubtitles = false;
    bool autoplay = false;
    std::optional<qint64> startAtMs;
    int initialSectionIndex = 0;
};

struct FeedbackArguments {
    Q_GADGET
public:
    QString context;
};

// One show page's controller; `showLoaded` stands for its loaded `Show`.
class ShowDetailController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showLoaded READ showLoaded NOTIFY showChanged)
public:
    explicit ShowDetailController(const QString &showId, QObject *parent = nullptr)
        : QObject(parent)
        , m_showId(showId)
    { }
    QString showId() const { return m_showId; }
    bool showLoaded() const { return m_loaded; }
    void setShowLoaded(bool l)
    {
        m_loaded = l;
        Q_EMIT showChanged();
    }
Q_SIGNALS:
    void showChanged();

private:
    QString m_showId;
    bool m_loaded = false;
};

// Maps a show route to its page's controller.
class ShowDetailRegistry : public QObject {
    Q_OBJECT
public:
    static ShowDetailRegistry *instance()
    {
        static ShowDetailRegistry r;
        return &r;
    }
    void put(const QObject *route, ShowDetailController *c)
    {
        m_map.insert(route, c);
        Q_EMIT changed();
    }
    ShowDetailController *controllerFor(const QObject *route) const
    {
        return route ? m_map.value(route) : nullptr;
    }
Q_SIGNALS:
    void changed();

private:
    QHash<const QObject *, QPointer<ShowDetailController>> m_map;
};

class DiscoverNavEditController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace Standin

using EpisodeDetailArguments = Standin::EpisodeDetailArguments;
using FeedbackArguments = Standin::FeedbackArguments;
using ShowDetailController = Standin::ShowDetailController;
using ShowDetailRegistry = Standin::ShowDetailRegistry;
using DiscoverNavEditController = Standin::DiscoverNavEditController;
