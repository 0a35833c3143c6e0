#pragma once

#include "app/standins/standin.h"

#include <QString>
#include <functional>

namespace Standin {

// A service with a revision that per-user screens re-read.
class RevisionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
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

class DiscoverNavPrefsService : public RevisionService {
public:
    template<typename... A> explicit DiscoverNavPrefsService(A &&...) { }
    void reloadForCurrentUser()
    {
        CallLog::record(QStringLiteral("DiscoverNavPrefsService.reloadForCurrentUser"));
        bump();
    }
};

class SearchHistoryService : public RevisionService {
public:
    template<typename... A> explicit SearchHistoryService(A &&...) { }
};

class TakedownService : public QObject {
public:
    template<typename... A> explicit TakedownService(A &&...) { }
    void refresh() { CallLog::record(QStringLiteral("TakedownService.refresh")); }
};

class AppVersionController : public QObject {
public:
    template<typename... A> explicit AppVersionController(A &&...) { }
    void handleAppResumed() { CallLog::record(QStringLiteral("AppVersionController.handleAppResumed")); }
};

class PodcastLinkService : public QObject {
public:
    template<typename... A> explicit PodcastLinkService(A &&...) { }
    void init() { CallLog::record(QStringLiteral("PodcastLinkService.init")); }
    void markBootstrapStarted() { m_bootstrapping = true; }
    void scheduleConsumeAfterBootstrap() { m_bootstrapping = false; }

private:
    bool m_bootstrapping = false;
};

class SubtitleController : public QObject {
public:
    template<typename... A> explicit SubtitleController(A &&...) { }
    void retry() { CallLog::record(QStringLiteral("SubtitleController.retry")); }
};

class WindowCloseService : public QObject {
public:
    WindowCloseService() = default;
};

struct AndroidApkUpdateServiceTag;
struct PodcastCategoriesProviderTag;
struct WechatShareServiceTag;
struct SocialAuthServiceTag;
struct LanguageSettingsServiceTag;
struct CaptchaServiceTag;
struct CaptchaFailoverTag;
struct AppResetServiceTag;
struct StorageServiceTag;
struct SubtitleSettingsServiceTag;
struct TranscriptStatusStoreTag;
struct PendingTranscriptionStoreTag;
struct ShowTranscribableStoreTag;
struct TranscriptionControllerTag;
struct MdictServiceTag;
struct DictionaryControllerTag;
struct ScreenLookupControllerTag;
struct MethodChannelScreenLookupPlatformTag;
struct DictQueryTag;
struct ScreenLookupSettingsTag;

} // namespace Standin

using DiscoverNavPrefsService = Standin::DiscoverNavPrefsService;
using SearchHistoryService = Standin::SearchHistoryService;
using TakedownService = Standin::TakedownService;
using AppVersionController = Standin::AppVersionController;
using PodcastLinkService = Standin::PodcastLinkService;
using SubtitleController = Standin::SubtitleController;
using WindowCloseService = Standin::WindowCloseService;
using AndroidApkUpdateService = Standin::Inert<Standin::AndroidApkUpdateServiceTag>;
using PodcastCategoriesProvider = Standin::Inert<Standin::PodcastCategoriesProviderTag>;
using WechatShareService = Standin::Inert<Standin::WechatShareServiceTag>;
using SocialAuthService = Standin::Inert<Standin::SocialAuthServiceTag>;
using LanguageSettingsService = Standin::Inert<Standin::LanguageSettingsServiceTag>;
using CaptchaService = Standin::Inert<Standin::CaptchaServiceTag>;
using CaptchaFailover = Standin::Inert<Standin::CaptchaFailoverTag>;
using AppResetService = Standin::Inert<Standin::AppResetServiceTag>;
using StorageService = Standin::Inert<Standin::StorageServiceTag>;
using SubtitleSettingsService = Standin::Inert<Standin::SubtitleSettingsServiceTag>;
using TranscriptStatusStore = Standin::Inert<Standin::TranscriptStatusStoreTag>;
using PendingTranscriptionStore = Standin::Inert<Standin::PendingTranscriptionStoreTag>;
using ShowTranscribableStore = Standin::Inert<Standin::ShowTranscribableStoreTag>;
using TranscriptionController = Standin::Inert<Standin::TranscriptionControllerTag>;
using MdictService = Standin::Inert<Standin::MdictServiceTag>;
using DictionaryController = Standin::Inert<Standin::DictionaryControllerTag>;
using ScreenLookupController = Standin::Inert<Standin::ScreenLookupControllerTag>;
using MethodChannelScreenLookupPlatform = Standin::Inert<Standin::MethodChannelScreenLookupPlatformTag>;
using DictQuery = Standin::Inert<Standin::DictQueryTag>;
using ScreenLookupSettings = Standin::Inert<Standin::ScreenLookupSettingsTag>;
