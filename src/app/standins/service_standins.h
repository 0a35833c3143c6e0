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

namespace Standin {

class AndroidApkUpdateService;

// A service with a revision that per-user screens re-read.
class RevisionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    RevisionService(int revision, QObject *parent)
        : QObject(parent)
        , m_revision(revision)
    { }
    int revision() const { return m_revision; }
    void bump()
    {
        ++m_revision;
        Q_EMIT revisionChanged();
    }
Q_SIGNALS:
    void revisionChanged();

private:
    int m_revision = 0;
};

// Rows that need a service to exist and nothing more yet.
class AndroidApkUpdateService : public Placeholder {
public:
    using Placeholder::Placeholder;
};

} // namespace Standin

using AndroidApkUpdateService = Standin::AndroidApkUpdateService;
