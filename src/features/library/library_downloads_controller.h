#pragma once

#include "features/library/library_rows_model.h"
#include "features/library/mine_timeline_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class EpisodeDownloadService;

// The Downloaded list: the download service's entries (queued and running in queue order,
// then finished ones newest first), rebuilt whenever its set of downloads changes.
class LibraryDownloadsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Library.createDownloads")
    Q_PROPERTY(LibraryRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(int viewState READ viewState NOTIFY viewStateChanged)
public:
    // No service: nothing is shown.
    enum ViewState { None, List, Empty };
    Q_ENUM(ViewState)

    LibraryDownloadsController(
        EpisodeDownloadService *downloads, LibraryServices services, QObject *parent = nullptr);

    LibraryRowsModel *rows() const { return m_rows; }
    int viewState() const;
    void rebuild();

    Q_INVOKABLE void openRow(int row);
    Q_INVOKABLE void playRow(int row);
    Q_INVOKABLE void openShow(const QString &showId);

Q_SIGNALS:
    void viewStateChanged();

private:
    QPointer<EpisodeDownloadService> m_downloads;
    LibraryServices m_services;
    LibraryRowsModel *m_rows;
};
