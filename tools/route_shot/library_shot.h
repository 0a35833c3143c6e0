#pragma once

#include <QString>

// The library tab's pictures: a fake backend on a loopback port with follows whose feeds are
// the real feeds of the shared test data, saved episodes, covers drawn here, and audio for a
// few downloads; a signed-in user.
namespace LibraryShot {
// Before the app starts: starts the backend and points the app at it. `mode` is "guest",
// "content", "empty" (no follows, no saved episodes) or "error" (every list fails).
bool prepare(const QString &mode, const QString &testdataDir);
// Once the shell shows: signs in (except as a guest), queues the downloads ("content"),
// selects the sub-tab.
void show(int subTab);
} // namespace LibraryShot
