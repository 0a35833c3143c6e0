#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// File rules of the downloads folder. Paths handed out or written stay inside the root by
// their canonical form, and no link is followed out of it.
namespace DownloadFiles {

// An absolute http or https address with a host.
bool isHttpUrl(const QString &url);

// `path` lies strictly inside `root`, both as written (after "..") and after resolving links
// of the part of it that exists.
bool isInside(const QString &root, const QString &path);

// root + "/" + relative when that stays inside the root; none for an absolute or escaping path.
std::optional<QString> pathInRoot(const QString &root, const QString &relative);

// A real folder (not a link) inside the root.
bool isOwnFolder(const QString &root, const QString &folder);

// Deletes a folder with everything in it, or a file; a link is removed itself, never followed.
bool removeTree(const QString &path);

// Writes through a temporary file renamed over `path`, so a reader sees the old or the new file.
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Copies `from` to a temporary beside `to`, then renames it over `to`.
bool copyReplacing(const QString &from, const QString &to, QString *error = nullptr);

// Renames `from` over `to` (replacing it).
bool renameReplacing(const QString &from, const QString &to, QString *error = nullptr);

// The file's bytes, or none when it is missing, not a regular file, larger than `maxBytes` or
// unreadable.
std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes);

} // namespace DownloadFiles
