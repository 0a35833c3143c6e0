/*
 * Keeps the channel names in one place; ChannelMessenger pairs the two ends by exact name, prefix
 * included, so both have to use the same constant.
 */
#pragma once

#include <QString>

namespace ChannelNames {
inline const QString screenLookup = QStringLiteral("merlowave/screen_lookup");
inline const QString audioFingerprint = QStringLiteral("zu.audio_fingerprint");
inline const QString windowClose = QStringLiteral("merlowave/window_close");
inline const QString oauthWebAuth = QStringLiteral("merlowave/oauth_web_auth");
inline const QString sparkle = QStringLiteral("merlowave/sparkle");
inline const QString storage = QStringLiteral("merlowave/storage");
inline const QString macosMenu = QStringLiteral("brindle.merlowave/macos_menu");
inline const QString appLinks = QStringLiteral("merlowave/app_links");
} // namespace ChannelNames
