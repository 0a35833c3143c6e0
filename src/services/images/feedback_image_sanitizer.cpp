/*
 * Decodes images under side and pixel bounds and re-encodes the bare pixels, leaving the source's
 * metadata behind. strip() goes through decodeBounded(), copies the result onto a new canvas with
 * pixelsOnly() and writes PNG for PNG input and JPEG for anything else. The methods share no
 * state, and a failed step ends in an empty result.
 */
#include "services/images/feedback_image_sanitizer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A copy of the pixels alone: no text keys, no EXIF, no dots-per-metre from the source.
QImage pixelsOnly(const QImage &decoded, bool keepAlpha)
{
    const QImage::Format format = keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage out(decoded.size(), format);
    if (out.isNull())
        return {};
    out.fill(keepAlpha ? Qt::transparent : Qt::white);
    QPainter painter(&out);
    // Source mode copies alpha values as they are; SourceOver blends transparent parts onto the
    // white fill, as JPEG holds no alpha.
    painter.setCompositionMode(
        keepAlpha ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, decoded);
    painter.end();
    return out;
}

} // namespace

// The sides are checked first and the product is taken in 64 bits, so it cannot overflow.
bool FeedbackImageSanitizer::acceptableSize(const QSize &size)
{
    return size.isValid() && size.width() > 0 && size.height() > 0 && size.width() <= maxSide
        && size.height() <= maxSide && qint64(size.width()) * size.height() <= maxPixels;
}

QImage FeedbackImageSanitizer::decodeBounded(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Width and height from the header, before a single pixel is decoded.
    if (!acceptableSize(reader.size()))
        return {};
    // The recorded orientation goes into the pixels, as viewers show it.
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    // Checked again on the real pixels, since the header's size is only a claim.
    if (decoded.isNull() || !acceptableSize(decoded.size()))
        return {};
    return decoded;
}

bool FeedbackImageSanitizer::isPng(const QByteArray &bytes)
{
    return bytes.size() >= 4 && quint8(bytes[0]) == 0x89 && bytes[1] == 'P' && bytes[2] == 'N'
        && bytes[3] == 'G';
}

// The size as stored, with no bound applied and before orientation: a picture turned by 90 degrees
// has its sides swapped after decodeBounded().
QSize FeedbackImageSanitizer::declaredSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return reader.size();
}

std::optional<FeedbackImageSanitizer::Result> FeedbackImageSanitizer::strip(const QByteArray &bytes)
{
    const QImage decoded = decodeBounded(bytes);
    if (decoded.isNull())
        return std::nullopt;

    // Judged by the leading bytes. Any other format that decodes, with or without alpha, leaves as
    // JPEG on white.
    const bool png = isPng(bytes);
    const QImage clean = pixelsOnly(decoded, png && decoded.hasAlphaChannel());
    if (clean.isNull())
        return std::nullopt;

    Result result;
    result.size = clean.size();
    result.extension = png ? QStringLiteral("png") : QStringLiteral("jpg");
    QBuffer out(&result.bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, png ? "png" : "jpeg");
    if (!png)
        writer.setQuality(90);
    if (!writer.write(clean))
        return std::nullopt;
    return result;
}

QFuture<std::optional<FeedbackImageSanitizer::Result>> FeedbackImageSanitizer::stripInWorker(QByteArray bytes)
{
    return QtConcurrent::run([bytes = std::move(bytes)] { return strip(bytes); });
}
