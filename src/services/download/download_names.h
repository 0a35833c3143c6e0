#pragma once

#include "services/download/episode_download_record.h"

#include <QString>

#include <optional>

// Names of the downloads folder: an episode's key and folder, its audio file's extension, and
// the subtitle package's translation files.
namespace DownloadNames {

QString keyOf(const QString &showId, const QString &rssGuid);
// md5 hex of show id, U+0000, guid.
QString episodeDirName(const QString &showId, const QString &rssGuid);
// The URL path's extension when it is 1..5 letters or digits (lower case), else ".mp3".
QString audioExtensionForUrl(const QString &url);
// "translation.<source>.<lang>.json", or "translation.<lang>.json" without a source; none for
// a language code that is not a plain language tag.
std::optional<QString> translationFileName(const QString &lang, std::optional<qint64> source);
bool isSafeLanguageCode(const QString &lang);
// The source a meta says a saved language has (1 when it lists none), or none.
std::optional<qint64> cachedSource(const std::optional<SubtitleCacheMeta> &meta, const QString &lang);

} // namespace DownloadNames
