#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// Re-encodes a picture the user picked (feedback screenshots, later avatars) so that nothing of its embedded
// metadata leaves the machine: EXIF (camera, GPS), text chunks and comments are gone, the recorded
// orientation is applied to the pixels. PNG stays PNG, everything else becomes JPEG at quality 90.
//
// The input is hostile: its dimensions are read from the header and checked before any pixel
// is decoded, and Qt's image allocation limit is never raised, so a small file that claims a
// huge picture is refused instead of being decoded.
class FeedbackImageSanitizer {
public:
    struct Result {
        QByteArray bytes;
        QString extension; // "png" or "jpg"
        QSize size;
    };

    // The largest picture accepted, in pixels and per side.
    static constexpr qint64 maxPixels = 40'000'000;
    static constexpr int maxSide = 16'384;

    // Pure; none when the bytes are no picture the decoders read, or one too large.
    static std::optional<Result> strip(const QByteArray &bytes);
    // strip() on a worker thread.
    static QFuture<std::optional<Result>> stripInWorker(QByteArray bytes);
    // The dimensions the header declares, without decoding (an invalid size when unreadable).
    static QSize declaredSize(const QByteArray &bytes);
    // Within maxSide and maxPixels, and not empty.
    static bool acceptableSize(const QSize &size);
    // Decodes after checking the header's dimensions (null when unreadable or too large);
    // the recorded orientation is applied.
    static QImage decodeBounded(const QByteArray &bytes);
    static bool isPng(const QByteArray &bytes);
};
