/*
 * Declares service classes by name, so code including this can hold pointers or references to them
 * without their headers; creating one or calling its methods still needs the full definition.
 */
#pragma once

#include "app/standins/playback_standins.h"
#include "app/standins/standin.h"
#include "services/dict/dict_query.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <stdexcept>

class AndroidApkUpdateService;
class AppVersionApi;
class AudioPlayerService;
class ChannelMessenger;
class DictionarySettingsService;
class KeyValueStore;
class LocalDictService;
class PlaybackStore;
class PodcastApi;
class PodcastCorrectionApi;
class PodcastDictApi;
class PodcastFeedService;
class PodcastVocabApi;
class RssFeedCacheStore;
class SignedInFlag;
class SubtitleAlignmentCache;

