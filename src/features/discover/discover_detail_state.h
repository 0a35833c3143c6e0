#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DiscoverController;

// What the wide detail pane of the Discover tab shows at its root: the followed shows while
// someone is signed in and the Library tab is selected, else the placeholder.
class DiscoverDetailState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DiscoverScreens.createDetailState makes it")
    Q_PROPERTY(bool showsFollowedShows READ showsFollowedShows NOTIFY changed)
    // The followed shows page; empty while it does not exist.
    Q_PROPERTY(QUrl followedShowsUrl READ followedShowsUrl CONSTANT)
public:
    DiscoverDetailState(DiscoverController *controller, std::function<bool()> hasSession,
        QUrl followedShowsUrl, QObject *parent = nullptr);

    bool showsFollowedShows() const { return m_shows; }
    QUrl followedShowsUrl() const { return m_url; }
    // The session changed.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    QPointer<DiscoverController> m_controller;
    std::function<bool()> m_hasSession;
    QUrl m_url;
    bool m_shows = false;
};
