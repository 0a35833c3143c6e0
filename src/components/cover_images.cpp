/*
 * Packs everything needed to draw a cover or its placeholder into an image address, and answers
 * such addresses when the QML engine asks for them. coverSource and placeholderSource write the
 * addresses; the providers read them back through parseCoverId and parsePlaceholderId, so both
 * sides must agree on the order, number and range of the parts. A cover is loaded by the
 * CoverImageCache on its own thread and comes back through a CoverImageResponse, while a
 * placeholder is painted directly in requestImage.
 */
#include "cover_images.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace CoverImages {
namespace {
// Gives the corner as a share of the side, so it holds at whatever pixel size the image is
// decoded: radius 12 on size 48 gives 250. The cap of 500 is a full circle. The negated
// comparisons also send NaN to 0.
int thousandths(double radius, double size)
{
    if (!(size > 0) || !(radius > 0) || !std::isfinite(radius))
        return 0;
    return int(std::lround(std::clamp(radius / size, 0.0, 0.5) * 1000));
}

QString hex(const QColor &c)
{
    // Padding matters for colours with a low alpha: a fully transparent red prints as ff0000, and
    // fromHex accepts only eight digits.
    return QString::number(c.rgba(), 16).rightJustified(8, u'0');
}

std::optional<QColor> fromHex(QStringView text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (!ok || text.size() != 8)
        return std::nullopt;
    return QColor::fromRgba(v);
}

std::optional<int> number(QStringView text, int lo, int hi)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}
} // namespace

QUrl coverSource(
    const QString &coverUrl, double size, double radius, double devicePixelRatio, bool decodeAtDisplaySize)
{
    const QUrl url(coverUrl.trimmed());
    if (coverUrl.trimmed().isEmpty() || !CoverImageCache::isFetchable(url))
        return {};
    const int side = decodeAtDisplaySize ? CoverImageCache::displaySide(size, devicePixelRatio) : 0;
    // The URL-safe alphabet has no slash, so the encoded address stays one part when parseCoverId
    // splits the id at slashes.
    const QByteArray encoded
        = url.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(u"image://%1/%2/%3/%4"_s.arg(QLatin1StringView(coverProviderId))
                    .arg(side)
                    .arg(thousandths(radius, size))
                    .arg(QString::fromLatin1(encoded)));
}

QUrl placeholderSource(
    double size, double radius, double devicePixelRatio, const QColor &from, const QColor &to)
{
    const int side = CoverImageCache::displaySide(size, devicePixelRatio);
    const int glyph = CoverImageCache::displaySide(22, devicePixelRatio);
    return QUrl(u"image://%1/%2/%3/%4/%5/%6"_s.arg(QLatin1StringView(placeholderProviderId))
                    .arg(side)
                    .arg(thousandths(radius, size))
                    .arg(glyph)
                    .arg(hex(from), hex(to)));
}

std::optional<CoverRequest> parseCoverId(const QString &id)
{
    const QList<QStringView> parts = QStringView(id).split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    const auto side = number(parts[0], 0, CoverImageCache::maxDecodeSide);
    const auto corner = number(parts[1], 0, 500);
    if (!side || !corner)
        return std::nullopt;
    // Without the abort flag, invalid characters would be skipped and a damaged id could decode to
    // a different address.
    const auto decoded = QByteArray::fromBase64Encoding(parts[2].toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(*decoded, QUrl::StrictMode);
    // Checked again because QML can name an image address that coverSource did not build.
    if (!CoverImageCache::isFetchable(url))
        return std::nullopt;
    // The division must be in floating point: 250 gives 0.25, where integer division would give 0.
    return CoverRequest { url, { *side, *corner / 1000.0 } };
}

std::optional<PlaceholderRequest> parsePlaceholderId(const QString &id)
{
    const QList<QStringView> parts = QStringView(id).split(u'/');
    if (parts.size() != 5)
        return std::nullopt;
    // Starts at 1, unlike the side of a cover: a placeholder has no size of its own that 0 could
    // stand for.
    const auto side = number(parts[0], 1, CoverImageCache::maxDecodeSide);
    const auto corner = number(parts[1], 0, 500);
    const auto glyph = number(parts[2], 1, CoverImageCache::maxDecodeSide);
    const auto from = fromHex(parts[3]);
    const auto to = fromHex(parts[4]);
    if (!side || !corner || !glyph || !from || !to)
        return std::nullopt;
    return PlaceholderRequest { *side, *corner / 1000.0, *glyph, *from, *to };
}

QImage paintPlaceholder(const PlaceholderRequest &r)
{
    const int s = std::clamp(r.side, 1, CoverImageCache::maxDecodeSide);
    QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
    // A new QImage is uninitialised, and the area outside the rounded corners is not painted
    // again.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, s, s);
    gradient.setColorAt(0, r.from);
    gradient.setColorAt(1, r.to);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    const double radius = std::clamp(r.cornerRatio, 0.0, 0.5) * s;
    p.drawRoundedRect(QRectF(0, 0, s, s), radius, radius);

    // The radio-wave glyph: a mast with a dot and two arcs on each side, drawn in a box of
    // `glyph` pixels (never more than most of a small cover).
    const double g = std::min<double>(r.glyph, s * 0.7);
    // One unit is 1/22 of the glyph box, and all glyph measures are multiples of it. With side 20
    // and glyph 22 the box shrinks to 14 pixels, so a unit is about 0.64.
    const double u = g / 22.0;
    // The dot sits two units above the middle, and the mast runs from there to nine units below
    // the middle.
    const QPointF c(s / 2.0, s / 2.0 - 2 * u);
    QPen pen(Qt::white, std::max(1.0, 1.8 * u), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(c, QPointF(c.x(), c.y() + 11 * u));
    for (const double rr : { 5.0 * u, 9.0 * u }) {
        const QRectF box(c.x() - rr, c.y() - rr, 2 * rr, 2 * rr);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: this arc
        // covers -40 to 40 degrees on the right, the next 140 to 220 on the left.
        p.drawArc(box, -40 * 16, 80 * 16);
        p.drawArc(box, 140 * 16, 80 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 2.2 * u, 2.2 * u);
    p.end();
    return image;
}

void install(QQmlEngine *engine, CoverImageCache *cache)
{
    if (!engine || !cache)
        return;
    const QString cover = QString::fromLatin1(coverProviderId);
    const QString placeholder = QString::fromLatin1(placeholderProviderId);
    // Makes a repeated call harmless: a provider already registered stays, along with the cache it
    // was given. The engine owns the providers added here.
    if (!engine->imageProvider(cover))
        engine->addImageProvider(cover, new CoverImageProvider(cache));
    if (!engine->imageProvider(placeholder))
        engine->addImageProvider(placeholder, new CoverPlaceholderProvider);
}
} // namespace CoverImages

namespace {
// Answered on the cache's thread; the pixmap reader may drop the response first, so the
// answer goes through a shared state that the response clears when it dies.
class CoverImageResponse : public QQuickImageResponse {
public:
    // The mutex is recursive because complete emits finished while holding it, and a directly
    // connected slot may delete the response, whose destructor locks it again on the same thread.
    // The shared pointer held by the caller of complete keeps the mutex alive through that.
    struct State {
        QRecursiveMutex mutex;
        CoverImageResponse *response = nullptr;
    };

    CoverImageResponse()
        : m_state(std::make_shared<State>())
    {
        m_state->response = this;
    }
    ~CoverImageResponse() override
    {
        // Waits for a complete call in progress on another thread; later calls find a null pointer
        // and drop their result.
        QMutexLocker lock(&m_state->mutex);
        m_state->response = nullptr;
    }
    std::shared_ptr<State> state() const { return m_state; }

    static void complete(const std::shared_ptr<State> &state, const QImage &image, const QString &error)
    {
        QMutexLocker lock(&state->mutex);
        CoverImageResponse *r = state->response;
        if (!r)
            return;
        r->m_image = image;
        // An empty error string means success to Qt Quick, so a null image without a text is given
        // one.
        r->m_error = image.isNull() && error.isEmpty() ? u"no image"_s : error;
        Q_EMIT r->finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    std::shared_ptr<State> m_state;
    QImage m_image;
    QString m_error;
};
} // namespace

CoverImageProvider::CoverImageProvider(CoverImageCache *cache)
    : m_cache(cache)
{ }

QQuickImageResponse *CoverImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    auto *response = new CoverImageResponse;
    std::shared_ptr<CoverImageResponse::State> state = response->state();
    const std::optional<CoverImages::CoverRequest> request = CoverImages::parseCoverId(id);
    // Without a cache the call goes to the application object, so the response still finishes with
    // an error instead of staying pending.
    QObject *target = m_cache ? static_cast<QObject *>(m_cache) : QCoreApplication::instance();
    // Copied to a local so that the queued lambda does not capture the provider itself.
    CoverImageCache *cache = m_cache;
    // Runs on the cache's thread; this one is the pixmap reader's.
    QMetaObject::invokeMethod(
        target,
        [cache, request, state] {
            if (!request || !cache) {
                CoverImageResponse::complete(state, {}, u"refused cover address"_s);
                return;
            }
            cache->load(
                request->url, request->shape, nullptr, [state](const QImage &image, const QString &error) {
                    CoverImageResponse::complete(state, image, error);
                });
        },
        Qt::QueuedConnection);
    return response;
}

CoverPlaceholderProvider::CoverPlaceholderProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{ }

QImage CoverPlaceholderProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const auto request = CoverImages::parsePlaceholderId(id);
    // A malformed id gives a null image, which the engine treats as a failed load. The requested
    // size is ignored because the id already fixes the side.
    QImage image = request ? CoverImages::paintPlaceholder(*request) : QImage();
    if (size)
        *size = image.size();
    return image;
}
