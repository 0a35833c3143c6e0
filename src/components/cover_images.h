#pragma once

#include "services/images/cover_image_cache.h"

#include <QColor>
#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QUrl>

#include <optional>

class QQmlEngine;

// The image addresses ShowCover draws from, and the providers behind them:
//   image://cover/<side px, 0 = own size>/<corner, thousandths of the side>/<base64url address>
//   image://cover-placeholder/<side px>/<corner thousandths>/<glyph px>/<from ARGB hex>/<to ARGB hex>
// The cover provider hands every load to the CoverImageCache (on its thread) and never
// fetches by itself; the placeholder is painted here, one image per size and palette, which
// the pixmap cache shares between all tiles of a grid.
namespace CoverImages {
inline constexpr auto coverProviderId = "cover";
inline constexpr auto placeholderProviderId = "cover-placeholder";

struct CoverRequest {
    QUrl url;
    CoverImageCache::Shape shape;
};
struct PlaceholderRequest {
    int side = 1;
    double cornerRatio = 0;
    int glyph = 22;
    QColor from;
    QColor to;
};

// The source of a cover `size` logical pixels wide with `radius` corners on a display of
// `devicePixelRatio`: decoded at the drawn size when `decodeAtDisplaySize`, else at the
// image's own size. Empty for an empty or non-http(s) address: nothing is requested then.
QUrl coverSource(
    const QString &coverUrl, double size, double radius, double devicePixelRatio, bool decodeAtDisplaySize);
QUrl placeholderSource(
    double size, double radius, double devicePixelRatio, const QColor &from, const QColor &to);
// The provider's side of the addresses above (the id is the part after "image://<provider>/").
std::optional<CoverRequest> parseCoverId(const QString &id);
std::optional<PlaceholderRequest> parsePlaceholderId(const QString &id);
// The gradient square with the radio-wave glyph in its centre (22 logical pixels).
QImage paintPlaceholder(const PlaceholderRequest &request);

// Adds both providers to `engine`; the cache must outlive the engine.
void install(QQmlEngine *engine, CoverImageCache *cache);
} // namespace CoverImages

class CoverImageProvider : public QQuickAsyncImageProvider {
public:
    explicit CoverImageProvider(CoverImageCache *cache);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    CoverImageCache *m_cache;
};

class CoverPlaceholderProvider : public QQuickImageProvider {
public:
    CoverPlaceholderProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
