#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

// Turns a cropped picture into the small file the avatar upload sends: 200 x 200, PNG when that
// is small enough, else the first JPEG quality that fits, else 160 x 160 at quality 65.
//
// Bytes that do not decode (or claim a picture too large to decode safely) give nothing: they are
// never sent under an image type.
class AvatarUploadHelper {
public:
    struct UploadFile {
        QByteArray bytes;
        QString contentType; // "image/png" or "image/jpeg"
        QString fileName; // "avatar.png" or "avatar.jpg"
    };

    static constexpr int targetSide = 200;
    static constexpr qsizetype sizeLimit = 204'800;
    static constexpr int fallbackSide = 160;
    static constexpr int fallbackQuality = 65;

    static std::optional<UploadFile> prepareForUpload(const QByteArray &bytes);
    // The same with another size limit (a 200 x 200 PNG rarely exceeds the real one).
    static std::optional<UploadFile> prepareForUpload(const QByteArray &bytes, qsizetype limit);
    // prepareForUpload() on a worker thread; the UI thread only awaits the future.
    static QFuture<std::optional<UploadFile>> prepareInWorker(QByteArray bytes);
    // Appends "t=<ms since the epoch>" so that caches keyed by URL fetch the new picture.
    static QString withCacheBust(const QString &url, const std::function<qint64()> &nowMs = {});
};
