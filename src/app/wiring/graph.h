#pragma once

#include "app/app_config.h"
#include "method_channel.h"
#include "services/minor_mode/minor_mode_service.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// What the rows hand to services that follow the signed-in user or a setting.
using CurrentUserIdFn = std::function<std::optional<QString>()>;
using FlagFn = std::function<bool()>;

// The service graph, area by area. Each area is a function from what start-up made and what
// earlier areas built to a struct of what it built; none looks a service up. The areas only
// construct: AppBinding::dependencies() registers everything in one ordered list and starts
// each service at its row, and joins the few real cycles once every area stands.

class ApiClient;
class AndroidApkUpdateService;
class ChannelMessenger;
class SubtitleAlignmentCache;
class WechatShareService;
class AppLogger;
class AppResetService;
class AppRuntimeConfigService;
class AppThemeController;
class AppVersionApi;
class AppVersionController;
class AudioPlayerService;
class AudioProxyService;
class AccountDeletionService;
class AuthController;
class AuthGateway;
class AuthService;
class AuthTokenProvider;
class CaptchaFailover;
class CatalogScreens;
class CorrectionsScreens;
class CaptchaService;
class ClipboardLookupService;
class CoverImageCache;
class DevModeService;
class DiscoverScreens;
class DictionaryController;
class DictionaryPresenter;
class DictionarySettingsService;
class DiscoverNavPrefsService;
class DiskSpaceReader;
class EpisodeDownloadService;
class EpisodeDownloadStore;
class GoTrueClient;
class KeyValueStore;
class LanguageSettingsService;
class LibraryScreens;
class ListeningHistoryController;
class LocalDictService;
class LocalizationController;
class ProfileController;
class ProfileScreens;
class LocalizationService;
class NoteController;
class NotesScreens;
class MdictService;
class MiniPlayerShrink;
class MinorModeScreens;
class NetStateService;
class PendingTranscriptionStore;
class PlaybackStore;
class PlayerExpansion;
class PlayQueueService;
class PodcastApi;
class PodcastCategoriesProvider;
class PodcastCorrectionApi;
class PodcastDebugApi;
class PodcastDictApi;
class PodcastLinkService;
class PodcastExplainApi;
class PodcastFaveApi;
class PodcastFeedService;
class PodcastNoteApi;
class PodcastTranscriptionApi;
class PodcastVocabApi;
class PreferencesStore;
class QueueSyncService;
class RssFeedCacheStore;
class ScreenLookupController;
class SearchHistoryService;
class SearchScreens;
class SecretStore;
class SettingsScreens;
class ShowScreens;
// The start, shell, account and link areas' screens.
class AccountGuardScreens;
class AccountLinkScreens;
class AccountScreens;
class LinkScreens;
class ShellScreens;
class StartScreens;
class ShowTranscribableStore;
class SignedInFlag;
class SleepTimerService;
class SocialAuthService;
class StorageService;
class StorageScreens;
class SubtitleController;
class SubtitleSettingsService;
class TabBarVisibilityController;
class TakedownService;
class TempPlaylistService;
class TranscriptionController;
class TranscriptStatusStore;
class UserApi;
class VocabularyHolder;
class VocabularyScreens;
class ReviewScreens;
class EpisodeScreens;
class PlayerScreens;
class SubtitleScreens;
class WebViewScreens;
class WindowCloseService;

namespace Wiring {

// What start-up made before the graph, each made here when start-up made none (a graph built
// on its own, as tests do).
struct Foundation {
    KeyValueStore *store = nullptr;
    QPointer<ChannelMessenger> messenger;
    QObject *owner = nullptr; // owns every service: they live for the process
    AppConfig config;
    AppLogger *logger = nullptr;
    bool loggerIsNew = false; // the graph made it (registered as the first row)
    SecretStore *secrets = nullptr;
    GoTrueClient *authClient = nullptr; // none without an auth address
    LocalizationService *localization = nullptr;
    RssFeedCacheStore *feedCache = nullptr;
    bool feedCacheIsNew = false;
    PlaybackStore *playbackStore = nullptr;
    EpisodeDownloadStore *downloadStore = nullptr;
    AppThemeController *theme = nullptr; // the root's, when it made one
    LocalizationController *localizationController = nullptr; // when start-up made one
    PreferencesStore *preferences = nullptr; // the platform preferences, when start-up made them
    // The cover cache: every engine's cover images, the storage page and the reset share it. The
    // binding makes it when it is made, so an engine readied before the graph draws from it too.
    CoverImageCache *covers = nullptr;
};

// The cover cache in "cover_images" under the cache folder (catalog_wiring.cpp).
CoverImageCache *buildCoverCache(QObject *owner);

struct Settings {
    LanguageSettingsService *language;
    CaptchaFailover *captchaFailover;
    AppResetService *appReset;
    MinorModeService *minorMode;
    DevModeService *devMode;
    AppRuntimeConfigService *runtimeConfig;
};
Settings buildSettings(const Foundation &f);
// The reset (periphery_wiring.cpp); the downloads' wipe joins once they exist.
AppResetService *buildAppReset(const Foundation &f);

struct Auth {
    AuthTokenProvider *tokens;
    AuthGateway *gateway;
    AuthService *service;
    AuthController *controller;
    // The signed-in user's id, for every per-user store; none for a guest.
    std::function<std::optional<QString>()> currentUserId;
};
Auth buildAuth(const Foundation &f, const Settings &settings);

// The backend client; its network-state header joins later (the probe goes through it).
ApiClient *buildApi(const Foundation &f, const Auth &auth);

struct AppVersion {
    AppVersionApi *api;
    AndroidApkUpdateService *apkUpdate;
    AppVersionController *controller;
};
AppVersion buildAppVersion(const Foundation &f, ApiClient *api, const Settings &settings);

struct Catalog {
    PodcastCategoriesProvider *categories;
    DiscoverNavPrefsService *navPrefs;
    SearchHistoryService *searchHistory;
    PodcastApi *podcastApi;
    PodcastCorrectionApi *correctionApi;
    PodcastDebugApi *debugApi;
    NetStateService *netState;
    TakedownService *takedowns;
};
Catalog buildCatalog(const Foundation &f, ApiClient *api, const Settings &settings, const Auth &auth);

// The captcha service asks the backend for its puzzles.
CaptchaService *buildCaptcha(const Foundation &f, ApiClient *api, const Settings &settings);

// The offline and MDict dictionaries and their settings: the vocabulary API reads the settings.
struct DictionarySources {
    LocalDictService *localDict;
    DictionarySettingsService *settings;
    MdictService *mdict;
};
DictionarySources buildDictionarySources(const Foundation &f, const Settings &settings);

struct FeatureApis {
    PodcastFaveApi *fave;
    PodcastDictApi *dict;
    PodcastVocabApi *vocab;
    PodcastExplainApi *explain;
    PodcastNoteApi *note;
    NoteController *noteController;
    PodcastTranscriptionApi *transcription;
    UserApi *user;
    ProfileController *profile;
    AccountDeletionService *accountDeletion;
};
FeatureApis buildFeatureApis(
    const Foundation &f, ApiClient *api, const Auth &auth, const DictionarySources &dictionary);

struct Feeds {
    RssFeedCacheStore *cache;
    PodcastFeedService *feeds;
    PodcastLinkService *links;
    WechatShareService *wechat;
    SocialAuthService *socialAuth;
};
Feeds buildFeeds(const Foundation &f, const Catalog &catalog);

struct Playback {
    PlaybackStore *store;
    AudioProxyService *proxy;
    EpisodeDownloadService *downloads;
    DiskSpaceReader *diskSpace;
    AudioPlayerService *player;
    StorageService *storage;
    SleepTimerService *sleep;
    TempPlaylistService *tempPlaylist;
    PlayQueueService *queue;
    // The player chrome's shared state.
    TabBarVisibilityController *tabBar;
    PlayerExpansion *expansion;
    MiniPlayerShrink *miniPlayerShrink;
};
Playback buildPlayback(const Foundation &f, ApiClient *api, const Auth &auth, const Settings &settings,
    const Catalog &catalog, const Feeds &feeds);

struct Subtitles {
    SubtitleSettingsService *settings;
    TranscriptStatusStore *statuses;
    SubtitleController *controller;
    PendingTranscriptionStore *pending;
    ShowTranscribableStore *transcribable;
    TranscriptionController *transcription;
};
Subtitles buildSubtitles(const Foundation &f, const Auth &auth, const Settings &settings,
    const Catalog &catalog, const FeatureApis &apis, const Playback &playback);

struct Dictionary {
    DictionaryController *controller;
    DictionaryPresenter *presenter;
    ClipboardLookupService *clipboardLookup;
};
Dictionary buildDictionary(const Foundation &f, const Auth &auth, const Settings &settings,
    const DictionarySources &sources, const FeatureApis &apis, const Playback &playback);

struct ScreenLookup {
    SignedInFlag *signedIn;
    ScreenLookupController *controller;
    WindowCloseService *windowClose;
};
ScreenLookup buildScreenLookup(const Foundation &f, const Auth &auth, const Settings &settings,
    const DictionarySources &sources, const FeatureApis &apis, const Playback &playback);

struct HistoryAndSync {
    ListeningHistoryController *history;
    QueueSyncService *sync;
};
// The history and the sync follow the player, the queue and their switches.
HistoryAndSync buildHistoryAndSync(const Foundation &f, ApiClient *api, const Auth &auth,
    const Settings &settings, const Playback &playback);

struct LocaleAndTheme {
    LocalizationController *localization;
    AppThemeController *theme;
    bool themeIsNew;
};
LocaleAndTheme buildLocaleAndTheme(const Foundation &f, const Auth &auth);

// The vocabulary controller the Vocabulary tab, the word pages and the episode page's notes
// section share, made on the first ask and renewed on each session change (dictionary_wiring.cpp).
VocabularyHolder *buildVocabulary(const Foundation &f, const Auth &auth, const Settings &settings,
    const DictionarySources &sources, const FeatureApis &apis, const Dictionary &dictionary);

// What the screens row reads of the rows besides the eight structs it takes.
struct ScreensRows {
    ApiClient *api = nullptr;
    const AppVersion *version = nullptr;
    CaptchaService *captcha = nullptr;
    const ScreenLookup *lookup = nullptr;
    const DictionarySources *dictionarySources = nullptr;
    const Dictionary *dictionary = nullptr;
    const HistoryAndSync *history = nullptr;
    VocabularyHolder *vocabulary = nullptr;
    const LocaleAndTheme *locale = nullptr;
};

// The last row: each area's Screens from the structs above (app/app_screens.cpp), handed to
// every engine by installScreens. The areas not listed yet read the locator when a page asks.
struct Screens {
    ShowScreens *show = nullptr;
    CatalogScreens *catalog = nullptr;
    MinorModeScreens *minorMode = nullptr;
    NotesScreens *notes = nullptr;
    ProfileScreens *profile = nullptr;
    AccountGuardScreens *accountGuard = nullptr;
    StartScreens *start = nullptr;
    ShellScreens *shell = nullptr;
    AccountScreens *account = nullptr;
    AccountLinkScreens *accountLink = nullptr;
    LinkScreens *link = nullptr;
    EpisodeScreens *episode = nullptr;
    PlayerScreens *player = nullptr;
    SubtitleScreens *subtitle = nullptr;
    ReviewScreens *review = nullptr;
    VocabularyScreens *vocabulary = nullptr;
    LibraryScreens *library = nullptr;
    DiscoverScreens *discover = nullptr;
    SearchScreens *search = nullptr;
    StorageScreens *storage = nullptr;
    WebViewScreens *webView = nullptr;
    CorrectionsScreens *corrections = nullptr;
    SettingsScreens *settings = nullptr;
};
Screens buildScreens(const Foundation &f, const Auth &auth, const Settings &settings, const Catalog &catalog,
    const FeatureApis &apis, const Feeds &feeds, const Playback &playback, const Subtitles &subtitles,
    const ScreensRows &rows);
void installScreens(const Screens &screens);

} // namespace Wiring
