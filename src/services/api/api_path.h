#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <initializer_list>

// Builds backend paths and queries. Every inserted word or id is percent-encoded as one path
// segment (all but A-Z a-z 0-9 - . _ ~), so an id from a deep link can never add segments,
// a query or a fragment to a request that carries the user's token.
namespace ApiPath {

using Query = QList<QPair<QString, QString>>;

// Percent-encodes UTF-8 bytes outside the unreserved set.
QString encode(const QString &text);

// "/api/v1/" followed by the encoded segments joined with "/":
// ApiPath::v1({u"podcast"_s, u"shows"_s, showId}) -> "/api/v1/podcast/shows/<encoded id>".
// An empty segment, "." or ".." throws ApiException before anything is sent: it would name
// another resource.
QString v1(std::initializer_list<QString> segments);
// The same below any root, e.g. root "/api/v1/internal".
QString join(const QString &root, std::initializer_list<QString> segments);

// "name=value&..." with names and values encoded like segments ("+" becomes %2B).
QString encodeQuery(const Query &query);

} // namespace ApiPath
