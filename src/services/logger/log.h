#pragma once

#include <QString>
#include <functional>

// The one logging entry point for all code. `AppLogger` installs itself as the sink at
// start-up; before that (and in tests without a logger) lines go to Qt's message handler.
// Messages carry their bracketed tag, e.g. "[Storage] trim failed".
namespace Log {

enum class Level { Debug, Info, Warning, Error };

using Sink = std::function<void(Level, const QString &)>;
void setSink(Sink sink);

void write(Level level, const QString &message);
inline void debug(const QString &m) { write(Level::Debug, m); }
inline void info(const QString &m) { write(Level::Info, m); }
inline void warning(const QString &m) { write(Level::Warning, m); }
inline void error(const QString &m) { write(Level::Error, m); }

} // namespace Log
