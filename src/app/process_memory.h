#pragma once

// glibc gives threads that allocate at once arenas of their own (up to eight per core); the
// decoder, QML loader, image and network threads then keep tens of MB of freed memory resident
// while playing. Two arenas are plenty for a player. Called first thing in main, before any
// thread starts; MALLOC_ARENA_MAX in the environment still decides when set.
namespace ProcessMemory {
void limitMallocArenas();
} // namespace ProcessMemory
