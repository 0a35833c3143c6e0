#pragma once

#include <QString>
#include <functional>
#include <optional>

// Who is signed in, as the per-user stores are handed it: the user's id, or none for a guest.
namespace UserId {
using Source = std::function<std::optional<QString>()>;

// The id, or empty for a guest and when there is no source.
inline QString orEmpty(const Source &source)
{
    return source ? source().value_or(QString()) : QString();
}
} // namespace UserId
