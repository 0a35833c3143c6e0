#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class CoverDiskCache;
class QNetworkReply;

// Show and episode covers: third-party images, fetched over http(s) only, kept on disk in a
// QNetworkDiskCache of bounded size and decoded in a worker at the size they are drawn.
//
// The disk cache is filled by this class, not by Qt's HTTP cache logic: cover hosts often send
// no-cache headers, and a cover that decoded once is kept until it is the oldest over the
// bound. Only bytes that decode as an image are stored, so an error page never sticks.
//
// Everything runs on the thread the cache lives on (the UI thread); `load` must be called there.
class CoverImageCache : public QObject {
    Q_OBJECT
public:
    static constexpr int maxDecodeSide = 1024;
    // An image declaring more pixels is refused before it is decoded: decoding reads every
    // pixel whatever size it is drawn at (a 50,000 px square took 36 s of CPU).
    static constexpr qint64 defaultMaxPixels = 5000LL * 5000;

    struct Options {
        QString directory; // the disk cache's folder (made when missing)
        qint64 maxDiskBytes = 128LL * 1024 * 1024;
        qint64 maxImageBytes = 12LL * 1024 * 1024; // a larger download is dropped
        qint64 maxPixels = defaultMaxPixels;
        int timeoutMs = 20000; // of silence
        int deadlineMs = 60000; // of a whole download, however steadily it trickles
        QByteArray userAgent = "merlowave/1.0";
    };

    // How a cover is cut: a square of `side` device pixels (0: the image's own size) with
    // corners rounded by `cornerRatio` of the side (0..0.5).
    struct Shape {
        int side = 0;
        double cornerRatio = 0;
        bool operator==(const Shape &) const = default;
    };

    // The image (null on failure) and, on failure, why.
    using Callback = std::function<void(const QImage &image, const QString &error)>;

    explicit CoverImageCache(Options options, QObject *parent = nullptr);
    ~CoverImageCache() override;

    // http or https with a host; nothing else is ever requested.
    static bool isFetchable(const QUrl &url);
    // The device pixels of a cover drawn `logicalSize` wide on a display of `devicePixelRatio`,
    // to the nearest pixel, within 1..1024.
    static int displaySide(double logicalSize, double devicePixelRatio);
    // The size an image of `natural` size is decoded at so that it covers a square of `side`
    // (0: its own size): never enlarged, and never over 1024 on its longer side.
    static QSize decodeSize(QSize natural, int side);
    // Decodes `bytes` and cuts the square: a null image when they are not an image, or when
    // the image declares more than `maxPixels` pixels (then `refused`, when given, says so and
    // nothing was decoded).
    static QImage decodeCover(const QByteArray &bytes, Shape shape, qint64 maxPixels = defaultMaxPixels,
        QString *refused = nullptr);

    // Loads `url` from the disk cache or the network and decodes it in a worker. `done` is
    // called once on this thread, unless `context` (when given) was destroyed meanwhile.
    // Requests for one URL share one download. Only what decoded is stored.
    void load(const QUrl &url, Shape shape, QObject *context, Callback done);

    qint64 diskBytes() const;
    qint64 maxDiskBytes() const { return m_options.maxDiskBytes; }
    bool isCached(const QUrl &url) const;
    QString directory() const { return m_options.directory; }
    void clear();
    // Downloads under way (one per URL).
    int downloadsInFlight() const { return int(m_inFlight.size()); }

private:
    struct Waiter {
        Shape shape;
        bool hasContext = false;
        QPointer<QObject> context;
        Callback done;
    };
    void startDownload(const QUrl &url);
    void finishDownload(QNetworkReply *reply, const QUrl &url);
    void fail(const QUrl &url, const QString &error);
    void decodeFor(const QUrl &url, const QByteArray &bytes, QList<Waiter> waiters, bool storeOnSuccess);
    void store(const QUrl &url, const QByteArray &bytes);
    static void deliver(const Waiter &w, const QImage &image, const QString &error);

    Options m_options;
    QNetworkAccessManager *m_network;
    CoverDiskCache *m_disk;
    QHash<QUrl, QList<Waiter>> m_inFlight;
};
