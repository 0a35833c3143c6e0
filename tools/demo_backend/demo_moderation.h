#pragma once

#include "fake_backend.h"

#include <QJsonObject>
#include <map>
#include <string>

// The demo's moderation calls: the takedown list (internal and public), take down, restore, and
// the shows' DAI and language tags. The internal calls need the header X-Internal-Debug-Token
// with `debugToken`; without it (or with another) they answer 401.
namespace DemoModeration {
inline constexpr const char *debugToken = "demo-debug-token";
// `shows`: show id -> its record (title, cover_url), for the list's titles and covers.
void install(FakeBackend &backend, const std::map<std::string, QJsonObject> &shows);
} // namespace DemoModeration
