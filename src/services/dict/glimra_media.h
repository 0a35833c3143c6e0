#pragma once

#include "models/dict_entry.h"

#include <QString>
#include <QStringList>

#include <optional>

// Addresses of the Glimra lexicon's pictures and clips: <base>/<kind>/<id>.<extension>, the id
// encoded as one URI component. `media` bits: 1 picture, 2 British clip, 4 American clip.
class GlimraMedia {
public:
    static constexpr qint64 pictureBit = 1;
    static constexpr qint64 britishBit = 2;
    static constexpr qint64 americanBit = 4;
    static constexpr const char *basePath = "/storage/apps/merlowave/glimra/v1";

    // `host` is the dictionary download host ("https://files.example"); the path is fixed.
    explicit GlimraMedia(const QString &host);
    QString base() const { return m_base; }

    static bool has(const std::optional<QString> &id, qint64 media, qint64 bit);

    std::optional<QString> thumbUrl(const std::optional<QString> &id, qint64 media) const;
    std::optional<QString> imageUrl(const std::optional<QString> &id, qint64 media) const;
    // The word clips in the accent's order (British first for British); with `both` false
    // only the accent's own clip is considered.
    QStringList wordAudioUrls(
        const std::optional<QString> &id, qint64 media, PronunciationAccent accent, bool both) const;
    // For an example clip "ex" or "ex2" of a non-empty id; anything else gives none.
    std::optional<QString> exampleAudioUrl(
        const std::optional<QString> &id, const std::optional<QString> &clip) const;

private:
    QString url(const QString &kind, const QString &id, const QString &extension) const;
    QString m_base;
};
