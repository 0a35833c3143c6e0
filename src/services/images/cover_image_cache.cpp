/*
 * Serves cover images from a disk cache or the network, decoding them on a pool thread. A load
 * files a waiter under its URL in m_inFlight: the first one starts the work and later ones join
 * the entry. Downloaded bytes pass from finishDownload() to decodeFor(), which stores them once a
 * shape has decoded and then answers the waiters; a failed download answers them through fail().
 * The table, the disk cache and the network manager are used on the owning thread, while the
 * worker sees only the bytes, the shapes and the pixel bound.
 */
#include "cover_image_cache.h"

#include "services/logger/log.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

// Qt's disk cache walks its folder before it renames the file it is storing, so after a store
// it can stay one file over its bound. This one counts the folder as it is and trims the
// oldest files to 90 % of the bound whenever it is over. Walking a folder of thousands of
// covers on every store stalled the thread it runs on (the GUI thread): the walk's total is
// kept and each store adds an upper bound of its file, so the folder is walked again only
// when that sum passes the bound.
class CoverDiskCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;
    // One cached file as the walk found it. Its modification time serves as its age when trimming.
    struct Entry {
        QString path;
        QDateTime stored;
        qint64 size;
    };
    QList<Entry> entries(qint64 *total) const
    {
        QList<Entry> out;
        *total = 0;
        QDirIterator it(cacheDirectory(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // Files being written sit in "prepared/" and are not part of the cache yet.
            if (it.filePath().contains(u"/prepared/"_s))
                continue;
            const QFileInfo info = it.fileInfo();
            out.append({ info.filePath(), info.lastModified(), info.size() });
            *total += info.size();
        }
        return out;
    }
    // Walks the folder on each call and leaves the running sum alone, so the answer is exact but
    // costs a full walk.
    qint64 bytes() const
    {
        qint64 total = 0;
        entries(&total);
        return total;
    }
    // A stored file's size is at most its bytes, its address and the header Qt writes.
    void stored(qint64 bytes, const QUrl &url)
    {
        // While the sum is unknown there is nothing to add to: the next expire() walks the folder
        // and counts this file anyway.
        if (m_known >= 0)
            m_known += bytes + url.toEncoded().size() + 1024;
    }
    // Answers from the running sum while it is within the bound. Files removed by URL are not
    // subtracted, so the sum may run high; that costs at most an early walk, which corrects it.
    qint64 expire() override
    {
        if (m_known >= 0 && m_known <= maximumCacheSize())
            return m_known;
        m_known = trim();
        return m_known;
    }

private:
    qint64 m_known = -1; // the folder's bytes as last walked plus the stores since, or unknown

    qint64 trim()
    {
        qint64 total = 0;
        QList<Entry> list = entries(&total);
        const qint64 bound = maximumCacheSize();
        if (total <= bound)
            return total;
        std::sort(
            list.begin(), list.end(), [](const Entry &a, const Entry &b) { return a.stored < b.stored; });
        // Going below the bound leaves room for further stores before the next walk. For a bound
        // of 134,217,728 bytes the goal is 13,421,772 * 9 = 120,795,948.
        const qint64 goal = bound / 10 * 9;
        for (const Entry &e : std::as_const(list)) {
            if (total <= goal)
                break;
            // Only a file that was really removed lowers the total; one that cannot be deleted is
            // passed over and the next oldest is tried.
            if (QFile::remove(e.path))
                total -= e.size;
        }
        return total;
    }
};

namespace {
// Marks set on a reply just before it is aborted. An abort by itself reports only a cancelled
// operation, so finishDownload() reads these to tell the waiters the real reason.
const char *tooLargeProperty = "merlowaveCoverTooLarge";
const char *deadlineProperty = "merlowaveCoverDeadline";
} // namespace

CoverImageCache::CoverImageCache(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
    , m_disk(new CoverDiskCache(this))
{
    QDir().mkpath(m_options.directory);
    m_disk->setCacheDirectory(m_options.directory);
    m_disk->setMaximumCacheSize(m_options.maxDiskBytes);
    // The network manager never caches by itself: this class decides what is stored.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

CoverImageCache::~CoverImageCache() = default;

bool CoverImageCache::isFetchable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

int CoverImageCache::displaySide(double logicalSize, double devicePixelRatio)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is caught
    // along with zero and negative sizes.
    if (!(logicalSize > 0) || !std::isfinite(logicalSize))
        return 1;
    const double dpr = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
    const double px = std::round(logicalSize * dpr);
    // Clamped while still a double, because converting a value outside the range of int is
    // undefined. A size of 100.4 at ratio 1.5 gives 150.6, hence 151.
    return int(std::clamp(px, 1.0, double(maxDecodeSide)));
}

QSize CoverImageCache::decodeSize(QSize natural, int side)
{
    if (natural.width() <= 0 || natural.height() <= 0)
        return natural;
    const double w = natural.width();
    const double h = natural.height();
    double scale = 1.0;
    // The shorter side has to reach `side`, since the square is later cut from the middle. A 3000
    // x 2000 image for side 200 scales by 0.1 to 300 x 200.
    if (side > 0)
        scale = std::min(scale, side / std::min(w, h));
    // The cap on the longer side wins over covering the square: 4000 x 500 for side 400 would
    // scale by 0.8, but the cap makes it 0.256, giving 1024 x 128.
    scale = std::min(scale, maxDecodeSide / std::max(w, h));
    if (scale >= 1.0)
        return natural;
    // A very thin image could round to a side of 0, which is an empty size, so each side keeps at
    // least one pixel.
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

QImage CoverImageCache::decodeCover(const QByteArray &bytes, Shape shape, qint64 maxPixels, QString *refused)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Formats that declare no size up front are held by Qt's allocation limit (128 MiB).
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize natural = reader.size();
    // The product is taken in 64 bits, as two int sides can overflow an int.
    if (natural.isValid() && qint64(natural.width()) * natural.height() > maxPixels) {
        if (refused)
            *refused = u"cover of %1 x %2 pixels is over the bound of %3"_s.arg(natural.width())
                           .arg(natural.height())
                           .arg(maxPixels);
        return {};
    }
    if (natural.isValid() && !natural.isEmpty()) {
        // The scaled size applies before the orientation is applied.
        QSize target = decodeSize(turned ? natural.transposed() : natural, shape.side);
        if (turned)
            target.transpose();
        if (target != natural)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Formats that do not tell their size up front, or ignore the scaled size.
    const QSize target = decodeSize(image.size(), shape.side);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // Cuts the middle square: from 300 x 200, s is 200 and the cut starts at x = 50.
    const int s = std::min(image.width(), image.height());
    if (image.width() != image.height())
        image = image.copy((image.width() - s) / 2, (image.height() - s) / 2, s, s);
    const double ratio = std::clamp(shape.cornerRatio, 0.0, 0.5);
    if (ratio <= 0)
        return image;
    QImage rounded(s, s, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    // Filling a rounded rectangle with the image as its brush gives smooth corner edges. The brush
    // starts at the origin and the square has the image's size, so pixels map one to one. At ratio
    // 0.5 the result is a circle.
    painter.setBrush(QBrush(image));
    const double r = ratio * s;
    painter.drawRoundedRect(QRectF(0, 0, s, s), r, r);
    painter.end();
    return rounded;
}

// The pointer alone cannot tell a destroyed context from one that was never given, hence the
// separate flag: only the former drops the callback.
void CoverImageCache::deliver(const Waiter &w, const QImage &image, const QString &error)
{
    if (w.hasContext && !w.context)
        return;
    if (w.done)
        w.done(image, error);
}

void CoverImageCache::load(const QUrl &url, Shape shape, QObject *context, Callback done)
{
    Waiter waiter { shape, context != nullptr, context, std::move(done) };
    if (!isFetchable(url)) {
        // Answered on a later turn like every other outcome.
        QMetaObject::invokeMethod(
            this, [waiter] { deliver(waiter, {}, u"not an http(s) address"_s); }, Qt::QueuedConnection);
        return;
    }
    if (auto it = m_inFlight.find(url); it != m_inFlight.end()) {
        it->append(std::move(waiter));
        return;
    }
    // The entry is made before the work starts, so a second load for this URL joins it instead of
    // starting another download.
    m_inFlight.insert(url, { std::move(waiter) });
    if (std::unique_ptr<QIODevice> device { m_disk->data(url) }) {
        if (device->size() <= m_options.maxImageBytes) {
            // decodeFor() puts the waiters back under the URL. The bytes came from the disk, so
            // they are not stored again.
            decodeFor(url, device->readAll(), m_inFlight.take(url), false);
            return;
        }
        // The device is released before the removal so that the cached file is no longer held
        // open. An entry over the byte limit is then fetched anew.
        device.reset();
        m_disk->remove(url);
    }
    startDownload(url);
}

void CoverImageCache::startDownload(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_options.timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
    QNetworkReply *reply = m_network->get(request);
    // The transfer time-out restarts with every byte: a trickle would keep the load pending.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty(deadlineProperty, true);
        reply->abort();
    });
    deadline->start(m_options.deadlineMs);
    const qint64 cap = m_options.maxImageBytes;
    auto tooLarge = [reply] {
        reply->setProperty(tooLargeProperty, true);
        reply->abort();
    };
    // A redirect may not leave http(s).
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &to) {
        if (isFetchable(to))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    // A declared length over the cap ends the download early. The progress check below covers
    // replies that declare no length or a wrong one.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, tooLarge] {
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > cap)
            tooLarge();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [cap, tooLarge](qint64 received, qint64) {
        if (received > cap)
            tooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { finishDownload(reply, url); });
}

void CoverImageCache::finishDownload(QNetworkReply *reply, const QUrl &url)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The two marks are read before error(), because the abort also sets an error and its text
    // would hide the reason.
    if (reply->property(tooLargeProperty).toBool()) {
        fail(url, u"cover larger than %1 bytes"_s.arg(m_options.maxImageBytes));
        return;
    }
    if (reply->property(deadlineProperty).toBool()) {
        fail(url, u"cover download took longer than %1 ms"_s.arg(m_options.deadlineMs));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(url, reply->errorString());
        return;
    }
    if (status < 200 || status > 299) {
        fail(url, u"HTTP %1"_s.arg(status));
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > m_options.maxImageBytes) {
        fail(url, u"cover larger than %1 bytes"_s.arg(m_options.maxImageBytes));
        return;
    }
    decodeFor(url, bytes, m_inFlight.take(url), true);
}

void CoverImageCache::fail(const QUrl &url, const QString &error)
{
    Log::debug(u"[Cover] load failed %1: %2"_s.arg(
        url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), error));
    // The entry leaves the table before the callbacks run, so a callback that loads the same URL
    // again starts a new attempt instead of joining the list being answered.
    const QList<Waiter> waiters = m_inFlight.take(url);
    for (const Waiter &w : waiters)
        deliver(w, {}, error);
}

void CoverImageCache::decodeFor(
    const QUrl &url, const QByteArray &bytes, QList<Waiter> waiters, bool storeOnSuccess)
{
    // Waiters that arrive while the worker runs join the URL's entry again.
    m_inFlight.insert(url, waiters);
    // Waiters that want the same shape share one decoded image; two requests for side 100 and one
    // for side 200 give two decodes.
    QList<Shape> shapes;
    for (const Waiter &w : std::as_const(waiters))
        if (!shapes.contains(w.shape))
            shapes.append(w.shape);
    struct Result {
        QList<QImage> images;
        QString refused; // the image was not decoded at all
    };
    // The watcher lives on this object's thread, so its finished handler runs there and may use
    // the table and the disk cache.
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this,
        [this, watcher, url, bytes, shapes, storeOnSuccess] {
            watcher->deleteLater();
            const Result result = watcher->result();
            const QList<QImage> &images = result.images;
            const QString failure = result.refused.isEmpty() ? u"not an image"_s : result.refused;
            if (!result.refused.isEmpty())
                Log::debug(u"[Cover] refused %1: %2"_s.arg(
                    url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), result.refused));
            const bool decoded
                = std::any_of(images.begin(), images.end(), [](const QImage &i) { return !i.isNull(); });
            if (decoded && storeOnSuccess)
                store(url, bytes);
            else if (!decoded && !storeOnSuccess)
                m_disk->remove(url); // a cached file that no longer decodes
            // Collects the waiters that joined with a shape the worker was not given, such as side
            // 200 while only side 100 was being decoded.
            QList<Waiter> rest;
            const QList<Waiter> waiting = m_inFlight.take(url);
            for (const Waiter &w : waiting) {
                const qsizetype i = shapes.indexOf(w.shape);
                if (i < 0)
                    rest.append(w);
                else if (images.at(i).isNull())
                    deliver(w, {}, failure);
                else
                    deliver(w, images.at(i), {});
            }
            // The late shapes get another round from the same bytes, with nothing stored twice. If
            // no shape decoded, another round would fail too, so they get the failure at once.
            if (!rest.isEmpty() && decoded)
                decodeFor(url, bytes, rest, false);
            else
                for (const Waiter &w : std::as_const(rest))
                    deliver(w, {}, failure);
        });
    const qint64 maxPixels = m_options.maxPixels;
    watcher->setFuture(QtConcurrent::run([bytes, shapes, maxPixels] {
        Result out;
        for (const Shape &s : shapes) {
            out.images.append(decodeCover(bytes, s, maxPixels, &out.refused));
            if (!out.refused.isEmpty())
                break; // the same for every shape
        }
        // Images are looked up by the index of their shape, so after an early stop the list is
        // filled with null images to the same length.
        while (out.images.size() < shapes.size())
            out.images.append(QImage());
        return out;
    }));
}

void CoverImageCache::store(const QUrl &url, const QByteArray &bytes)
{
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    // Without this flag prepare() returns no device and nothing is stored.
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    QIODevice *device = m_disk->prepare(meta);
    if (!device)
        return;
    if (device->write(bytes) != bytes.size()) {
        // For a device still being written, removing its URL cancels the insertion.
        m_disk->remove(url);
        return;
    }
    // The order matters: insert() moves the file into the cache, stored() adds it to the sum, and
    // expire() then judges a sum that includes it.
    m_disk->insert(device);
    m_disk->stored(bytes.size(), url);
    m_disk->expire();
}

qint64 CoverImageCache::diskBytes() const
{
    return m_disk->bytes();
}

// Tells only that an entry exists for the URL; its bytes are not decoded here.
bool CoverImageCache::isCached(const QUrl &url) const
{
    return m_disk->metaData(url).isValid();
}

// Loads under way are not cancelled, so a download that finishes later is stored in the emptied
// cache.
void CoverImageCache::clear()
{
    m_disk->clear();
}
