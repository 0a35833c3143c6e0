#pragma once

#include "features/catalog/show_list_model.h"
#include "features/library/mine_timeline_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// One followed-shows page: the timeline controller's follows as a grid, ordered by follow date
// or by latest update (the newest kept episode; shows without one last).
class FollowedShowsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Library.createFollowedShows")
    Q_PROPERTY(bool sortByUpdated READ sortByUpdated NOTIFY sortByUpdatedChanged)
    Q_PROPERTY(ShowListModel *rows READ rows CONSTANT)
    Q_PROPERTY(int viewState READ viewState NOTIFY viewStateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewStateChanged)
public:
    enum ViewState { List, Loading, Empty, Error };
    Q_ENUM(ViewState)

    // `openShow` pushes the show page on top of the current stack.
    FollowedShowsController(MineTimelineController *timeline, std::function<void(const QString &)> openShow,
        QObject *parent = nullptr);

    bool sortByUpdated() const { return m_sortByUpdated; }
    Q_INVOKABLE void toggleSort();
    ShowListModel *rows() const { return m_rows; }
    int viewState() const;
    QString errorText() const;
    Q_INVOKABLE void retry();
    Q_INVOKABLE void open(const QString &showId);
    void rebuild();

Q_SIGNALS:
    void sortByUpdatedChanged();
    void viewStateChanged();

private:
    QPointer<MineTimelineController> m_timeline;
    std::function<void(const QString &)> m_openShow;
    bool m_sortByUpdated = false;
    ShowListModel *m_rows;
};
