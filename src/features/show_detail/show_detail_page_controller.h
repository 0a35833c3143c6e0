#pragma once

// Complete types: the meta-object holds its properties of both.
#include "features/show_detail/show_detail_controller.h"
#include "features/show_detail/show_episode_actions.h"
#include "models/rss_episode.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>


// What the show page reaches besides its controller; the wiring fills it.
struct ShowDetailPageServices {
    // Minor mode on: explicit episodes and the feedback entry are left out. None: off.
    std::function<bool()> minorMode;
    // The network state service reports a restricted network. None (no service): false.
    std::function<bool()> networkRestricted;
    // TempPlaylistService::enterAndPlay. None (no temporary playlist): no Play All.
    std::function<void(QList<RssEpisode> episodes, QString feedUrl, bool newestFirst,
        std::optional<QString> coverUrl, QString showId, std::optional<QString> showTitle)>
        playAll;
    // Pushes "/author" into the Discover tab.
    std::function<void(const QString &author)> openAuthor;
    // Opens the modal "/feedback" about the show (title "" while not loaded). None: no entry.
    std::function<void(const QString &showId, const QString &showTitle)> openFeedback;
};

// The show page's own rules over its ShowDetailController: which body and episode state it
// shows, the header's scrolled title, paging near the end, Play All, the author link, the
// network notice and the more button's entries.
class ShowDetailPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ShowScreens.createShowDetailPage")
    Q_PROPERTY(ShowDetailController *detail READ detail CONSTANT)
    Q_PROPERTY(ShowEpisodeActions *actions READ actions CONSTANT)
    // "loading", "error" or "loaded".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    // "rows", "loading", "error" or "empty".
    Q_PROPERTY(QString episodesState READ episodesState NOTIFY changed)
    Q_PROPERTY(bool scrolled READ scrolled NOTIFY scrolledChanged)
    Q_PROPERTY(bool playAllVisible READ playAllVisible NOTIFY changed)
    Q_PROPERTY(bool networkNoticeVisible READ networkNoticeVisible NOTIFY changed)
    // Ids of the more button's entries, in order ("feedback"); empty: the menu does not open.
    Q_PROPERTY(QStringList menuEntries READ menuEntries NOTIFY changed)
public:
    static constexpr double titleAfterScroll = 72;
    static constexpr double loadMoreWithin = 400;

    // Takes `detail` and `actions` as children.
    ShowDetailPageController(ShowDetailController *detail, ShowEpisodeActions *actions,
        ShowDetailPageServices services, QObject *parent = nullptr);

    ShowDetailController *detail() const { return m_detail; }
    ShowEpisodeActions *actions() const { return m_actions; }
    QString body() const;
    QString episodesState() const;
    bool scrolled() const { return m_scrolled; }
    bool playAllVisible() const;
    bool networkNoticeVisible() const;
    QStringList menuEntries() const;

    // Each scroll of the page's own list: the offset from the top and what remains below the
    // visible part.
    Q_INVOKABLE void scrollChanged(double offset, double remainingBelow);
    Q_INVOKABLE void playAll();
    Q_INVOKABLE void openAuthor();
    Q_INVOKABLE void chooseMenuEntry(const QString &id);

    // The wiring calls these when minor mode or the network state changes.
    void minorModeChanged();
    void networkChanged();

Q_SIGNALS:
    void changed();
    void scrolledChanged();

private:
    bool minorMode() const { return m_services.minorMode && m_services.minorMode(); }
    ShowDetailController *m_detail;
    ShowEpisodeActions *m_actions;
    ShowDetailPageServices m_services;
    bool m_scrolled = false;
};
