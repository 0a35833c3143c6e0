#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class Clock;
struct Translator;

// Short labels for lists: sizes, episode lengths and ages. Texts come from the translator, in
// its locale.
namespace Labels {

// Multiples of 1,024: "1.5 GB", "1.0 MB", "12 KB", "1023 B" (the same symbols in every language).
QString formatByteSize(qint64 bytes);

// The length in whole minutes (at least 1); nothing for an absent, zero or negative duration.
std::optional<QString> episodeDurationLabel(std::optional<qint64> durationMs, const Translator &tr);

// "Just now", "5 min ago", "3 h ago", "2 d ago", then a date ("Mar 7", "Mar 7, 2023",
// "3月7日", "2023年3月7日"), measured against the clock in local time.
QString formatRelativeTime(const QDateTime &time, const Clock &clock, const Translator &tr);

} // namespace Labels
