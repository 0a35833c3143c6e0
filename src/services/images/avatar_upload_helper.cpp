/*
 * Shrinks a picture to a fixed square and encodes it until the result fits a byte limit.
 * FeedbackImageSanitizer decodes the bytes under its own size bounds, then one PNG attempt is
 * made, which keeps transparency. If that is too big, the picture is flattened onto white and
 * tried as JPEG at falling quality, with a smaller JPEG as the last resort. The steps share no
 * state, so the worker variant runs the same path.
 */
#include "services/images/avatar_upload_helper.h"

#include "services/images/feedback_image_sanitizer.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// An empty array means that the writer failed, so callers test for it before they compare sizes. A
// negative quality keeps the writer's default.
QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return out;
}

// Downscaling with smooth transformation averages the source pixels under each target pixel.
QImage boxResized(const QImage &image, int side)
{
    return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// JPEG has no alpha: transparent parts become white rather than black.
QImage opaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        const auto *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int a = qAlpha(s[x]);
            // The source is premultiplied, so adding 255 - a blends it over white without
            // overflow. Red at alpha 128 is stored as (128, 0, 0) and becomes (255, 127, 127).
            dst[x] = qRgb(qRed(s[x]) + 255 - a, qGreen(s[x]) + 255 - a, qBlue(s[x]) + 255 - a);
        }
    }
    return out;
}

} // namespace

std::optional<AvatarUploadHelper::UploadFile> AvatarUploadHelper::prepareForUpload(const QByteArray &bytes)
{
    return prepareForUpload(bytes, sizeLimit);
}

std::optional<AvatarUploadHelper::UploadFile> AvatarUploadHelper::prepareForUpload(
    const QByteArray &bytes, qsizetype limit)
{
    const QImage decoded = FeedbackImageSanitizer::decodeBounded(bytes);
    if (decoded.isNull())
        return std::nullopt;
    const QImage small = boxResized(decoded, targetSide);
    if (small.isNull())
        return std::nullopt;
    const QByteArray png = encode(small, "png");
    if (!png.isEmpty() && png.size() <= limit)
        return UploadFile { png, QStringLiteral("image/png"), QStringLiteral("avatar.png") };
    const QImage flat = opaque(small);
    for (int quality : { 90, 80, 70, 60 }) {
        const QByteArray jpeg = encode(flat, "jpeg", quality);
        if (!jpeg.isEmpty() && jpeg.size() <= limit)
            return UploadFile { jpeg, QStringLiteral("image/jpeg"), QStringLiteral("avatar.jpg") };
    }
    // Scales from the decoded picture again, not from the 200-pixel copy, so the pixels are
    // resampled only once. This result is not compared with the limit.
    const QByteArray last = encode(opaque(boxResized(decoded, fallbackSide)), "jpeg", fallbackQuality);
    if (last.isEmpty())
        return std::nullopt;
    return UploadFile { last, QStringLiteral("image/jpeg"), QStringLiteral("avatar.jpg") };
}

QFuture<std::optional<AvatarUploadHelper::UploadFile>> AvatarUploadHelper::prepareInWorker(QByteArray bytes)
{
    return QtConcurrent::run([bytes = std::move(bytes)] { return prepareForUpload(bytes); });
}

QString AvatarUploadHelper::withCacheBust(const QString &url, const std::function<qint64()> &nowMs)
{
    const qint64 now = nowMs ? nowMs() : QDateTime::currentMSecsSinceEpoch();
    return url + (url.contains(u'?') ? u'&' : u'?') + QStringLiteral("t=") + QString::number(now);
}
