/*
 * Shows a banner when a transcription is ready and opens its episode when the banner is tapped.
 * The queue carries only a string tag, so showReady() keeps the entry under that tag and the tap
 * handler uses it to find the entry again. That state lasts for the whole process and is shared by
 * all banners.
 */
#include "app/transcription_notice.h"

#include "services/subtitle/pending_transcription_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"

#include <QHash>
#include <QList>

using namespace Qt::StringLiterals;

namespace TranscriptionNotice {

namespace {

void openEpisode(const PendingTranscription &entry)
{
    AppNav::EpisodePlayerRequest request;
    request.episode = entry.toEpisode();
    request.coverUrl = entry.coverUrl.value_or(QString());
    request.showId = entry.showId;
    request.showTitle = entry.showTitle.value_or(QString());
    request.replaceStack = true; // autoplay stays on
    AppNav::openEpisodePlayer(request);
}

// Banners still on screen or waiting, by their tap tag; only the newest few are kept, since
// an untapped banner is gone long before that many follow it.
struct Banners {
    // `byTag` and `order` hold the same tags, `order` oldest first; a change to one must be made
    // to the other.
    QHash<QString, PendingTranscription> byTag;
    QList<QString> order;
    QMetaObject::Connection tapHandler;
    int serial = 0;
};
Banners &banners()
{
    static Banners b;
    return b;
}

} // namespace

void showReady(const PendingTranscription &entry)
{
    NoticeQueue *queue = NoticeQueue::instance();
    if (!queue)
        return;
    Banners &b = banners();
    // Connected with the first banner and kept, since connecting on each call would add another
    // handler every time.
    if (!b.tapHandler)
        b.tapHandler = QObject::connect(queue, &NoticeQueue::tapped, queue, [queue](const QVariant &action) {
            Banners &b = banners();
            const QString tag = action.toString();
            const auto it = b.byTag.constFind(tag);
            // Tags dropped by the limit, already handled or not made here are ignored.
            if (it == b.byTag.constEnd())
                return;
            // Copied before the removal, which invalidates `it`.
            const PendingTranscription tapped = *it;
            b.byTag.remove(tag);
            b.order.removeOne(tag);
            queue->closeAll();
            openEpisode(tapped);
        });
    // The serial keeps tags apart even for the same episode: the first is "transcriptionReady:1",
    // the next "transcriptionReady:2".
    const QString tag = u"transcriptionReady:"_s + QString::number(++b.serial);
    b.byTag.insert(tag, entry);
    b.order.append(tag);
    // With the 17th untapped banner the oldest tag goes, and a tap on that banner then does
    // nothing.
    while (b.order.size() > 16)
        b.byTag.remove(b.order.takeFirst());
    queue->show(nullptr, translate(u"transcription.readyTapHint"_s),
        { { u"title"_s, translateWith(u"transcription.readyBanner"_s, { { u"title"_s, entry.title } }) },
            { u"duration"_s, 6000 },
            { u"margin"_s,
                QVariantMap {
                    { u"left"_s, 12 }, { u"top"_s, 12 }, { u"right"_s, 12 }, { u"bottom"_s, 12 } } },
            { u"onTap"_s, tag } });
}

} // namespace TranscriptionNotice
