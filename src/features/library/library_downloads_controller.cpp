/*
 * Mirrors the download service's entries as library rows. rebuild() makes the whole list anew at
 * construction and on the service's revisionChanged; LibraryRowsModel then works out how much of
 * it the view has to redraw. Opening and playing go through the callbacks in m_services, using the
 * target stored in the row.
 */
#include "features/library/library_downloads_controller.h"

#include "services/download/episode_download_service.h"
#include "utils/labels.h"

#include <QUrl>

using namespace Qt::StringLiterals;

LibraryDownloadsController::LibraryDownloadsController(
    EpisodeDownloadService *downloads, LibraryServices services, QObject *parent)
    : QObject(parent)
    , m_downloads(downloads)
    , m_services(std::move(services))
    , m_rows(new LibraryRowsModel(this))
{
    if (downloads)
        connect(
            downloads, &EpisodeDownloadService::revisionChanged, this, &LibraryDownloadsController::rebuild);
    rebuild();
}

int LibraryDownloadsController::viewState() const
{
    // m_downloads is a QPointer, so this also holds once the service has been destroyed.
    if (!m_downloads)
        return None;
    return m_rows->count() > 0 ? List : Empty;
}

void LibraryDownloadsController::rebuild()
{
    QList<LibraryRow> rows;
    if (m_downloads) {
        for (const EpisodeDownloadRecord &r : m_downloads->listEntries()) {
            LibraryRow row;
            row.key = u"dl-"_s + r.showId + u'-' + r.rssGuid;
            row.showId = r.showId;
            row.guid = r.rssGuid;
            row.title = r.title;
            row.coverUrl = r.coverUrl.value_or(QString());
            // The local cover is passed as a file URL string next to the remote one; without a
            // local file it stays empty.
            if (const auto path = m_downloads->localCoverPath(r.showId, r.rssGuid))
                row.localCoverUrl = QUrl::fromLocalFile(*path).toString();
            row.showTitle = r.showTitle.value_or(QString());
            QStringList info;
            if (const auto duration = Labels::episodeDurationLabel(r.durationMs, m_services.translate))
                info.append(*duration);
            // The size appears only for a finished download with a known byte count. join() adds
            // the separator between two parts, so a lone duration or size stands without one.
            if (r.done && r.audioBytes > 0)
                info.append(Labels::formatByteSize(r.audioBytes));
            row.infoLine = info.join(u" · "_s);
            row.transcriptBadge = false;
            // An empty cover string is turned into no cover, as the target expects.
            row.target = LibraryEpisodeTarget { r.toEpisode(), r.showId, row.showTitle, std::nullopt,
                r.coverUrl && !r.coverUrl->isEmpty() ? r.coverUrl : std::nullopt };
            rows.append(std::move(row));
        }
    }
    m_rows->setRows(std::move(rows));
    Q_EMIT viewStateChanged();
}

void LibraryDownloadsController::openRow(int row)
{
    if (const LibraryRow *r = m_rows->row(row); r && r->target && m_services.openEpisode)
        m_services.openEpisode(*r->target);
}

void LibraryDownloadsController::playRow(int row)
{
    if (const LibraryRow *r = m_rows->row(row); r && r->target && m_services.playEpisode)
        m_services.playEpisode(*r->target);
}

void LibraryDownloadsController::openShow(const QString &showId)
{
    if (!showId.isEmpty() && m_services.openShow)
        m_services.openShow(showId);
}
