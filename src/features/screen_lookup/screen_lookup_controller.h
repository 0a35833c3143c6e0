#pragma once

#include "features/screen_lookup/screen_lookup_issue.h"
#include "models/dict_entry.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/screen_lookup/screen_lookup_platform.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class DictQuery;
class DictionarySettingsService;
class MdictService;
class SignedInFlag;
class Ticker;
class WordPronouncer;

// The app's side of screen lookup: configures the host's trigger and panel over
// "merlowave/screen_lookup", answers the panel (one lookup at a time, through the same query as
// the dictionary card, sent back as a card after every change), pronounces words and examples,
// serves the panel's MDict page, and watches permissions and the trigger's health so that the
// user is told once per problem why the trigger cannot work.
//
// Every fetch and the end of a lookup raise the generation; an answer of an older generation
// changes nothing, and nothing is sent to the panel while no lookup is open.
class ScreenLookupController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 healthIntervalMs = 5000;
    static constexpr qint64 secureInputLastingMs = 30'000;
    // Words and page events from the host longer than this are refused.
    static constexpr qsizetype maxWordLength = 500;
    static constexpr qsizetype maxUrlLength = 8192;

    struct HistoryItem {
        QString word;
        bool exact = false;
        bool operator==(const HistoryItem &) const = default;
    };
    // What the panel's MDict page is built from.
    struct MdictPageRequest {
        MdictEntry entry;
        MdictBundle bundle; // the listed bundle (its definition language applies)
        QString accent; // "american" or "british"
        bool dark = false;
        QString script; // the interaction script
    };
    // The page's HTML, or none when it cannot be built. May throw.
    using MdictPageBuilder = std::function<std::optional<QString>(const MdictPageRequest &)>;
    // Shows the issue; true when the user chose to change the settings.
    using IssueDialog = std::function<QCoro::Task<bool>(ScreenLookupIssue)>;

    struct Options {
        WordPronouncer *pronouncer = nullptr; // none: nothing is pronounced
        Clock *clock = nullptr; // none: the system clock
        std::function<Ticker *()> makeTicker; // the health poll's; none: a QTimer
        IssueDialog issueDialog; // none: issues are only shown in the settings
        Translator translate;
        QString glimraHost; // the lexicon's pictures
        std::function<std::optional<QString>()> interactionScript; // read once; none: no script
        MdictPageBuilder mdictPage; // none: MDict entries show without their page
        bool watchLifecycle = true; // follow the application's foreground state
    };

    ScreenLookupController(DictionarySettingsService *dictionarySettings, std::function<bool()> isPlaying,
        SignedInFlag *signedIn, MdictService *mdict, std::function<bool()> isMinorMode,
        std::function<void()> openDictionarySettings, MethodChannelScreenLookupPlatform *platform,
        DictQuery *query, ScreenLookupSettings *settings, Options options, QObject *parent = nullptr);
    ~ScreenLookupController() override;

    // Installs the call handler, follows the settings and the sign-in, starts the health poll,
    // configures the host and reads the permissions.
    void onInit();
    void onClose();

    // Enabled and signed in.
    bool active() const;
    bool signedIn() const;
    ScreenLookupSettings *settings() const { return m_settings; }

    ScreenLookupPermissions permissions() const { return m_permissions; }
    HotkeyStatus hotkeyStatus() const { return m_hotkeyStatus; }
    HotkeyHealth health() const { return m_health; }
    std::optional<ScreenLookupIssue> issue() const { return m_issue; }
    bool screenRecordingRequested() const { return m_screenRecordingRequested; }

    // --- what the settings section and the appearance bridge call ---
    // Switching on needs a user; it asks for accessibility when that is not granted.
    void setEnabled(bool on);
    // Switching on asks for screen recording when it is supported and not granted.
    void setEnhanced(bool on);
    QCoro::Task<> requestPermission(ScreenLookupPermission permission);
    QCoro::Task<> openPermissionSettings(ScreenLookupPermission permission);
    QCoro::Task<> relaunch();
    QCoro::Task<> setRecording(bool recording);
    void setHotkey(const ScreenLookupHotkey &hotkey);
    void resetHotkey();
    // Settings sections on screen: while one is, issues are shown there instead of a dialog.
    void settingsShown();
    void settingsHidden();
    int settingsVisible() const { return m_settingsVisible; }
    // Sends the panel's colours and texts; an open lookup's card goes again, its MDict page
    // rebuilt only when dark changed.
    QCoro::Task<> updateAppearance(QVariantMap appearance, bool dark);

    QCoro::Task<> refreshHealth();
    QCoro::Task<> refreshPermissions();
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // The host's calls; the reply is null except for "mdictResource".
    QCoro::Task<QVariant> handleCall(QString method, QVariantMap arguments);

    // --- the panel's lookup, for tests and the card ---
    std::optional<QString> word() const { return m_word; }
    QList<HistoryItem> history() const { return m_history; }
    const std::optional<DictEntry> &entry() const { return m_entry; }
    std::optional<DictErrorKind> errorKind() const { return m_errorKind; }
    bool loading() const { return m_loading; }
    bool exact() const { return m_exact; }
    bool llmRequested() const { return m_llm; }
    bool resourceMissing() const { return m_resourceMissing; }
    bool dark() const { return m_dark; }
    qint64 generation() const { return m_generation; }
    std::optional<QString> mdictHtml() const { return m_mdictHtml; }
    static QString normalize(const QString &word) { return word.trimmed().toLower(); }

Q_SIGNALS:
    void permissionsChanged();
    void hotkeyStatusChanged();
    void healthChanged();
    void issueChanged();
    void screenRecordingRequestedChanged();
    void signedInChanged();

private:
    QCoro::Task<> applyConfig();
    void recomputeIssue();
    QCoro::Task<> maybeAlert();

    void beginLookup(const QString &word);
    void start(const QString &word, bool exact = false);
    void lookupRelated(const QString &word);
    void lookupWithLlm();
    void retry();
    QCoro::Task<> fetch(QString word, DictSource source);
    void maybeAutoPronounce(const DictEntry &entry, qint64 generation);
    QCoro::Task<> autoPronounce(DictEntry entry, qint64 generation);
    QCoro::Task<> speak(std::optional<PronunciationAccent> accent);
    QCoro::Task<> speakExample(qint64 index);
    QCoro::Task<> speakWord(QString word, std::optional<PronunciationAccent> accent);
    QCoro::Task<> openSettings();
    void endLookup();
    QCoro::Task<> render(bool rebuildMdict = false);
    std::optional<QString> buildMdictHtml(const DictEntry &entry);
    QCoro::Task<> mdictEvent(QString event, QVariant value);
    QCoro::Task<QVariant> mdictResource(QString url);
    DictSource effectiveSource() const;
    PronunciationAccent accent() const;
    void stopMdictAudio();
    void stopPronouncer();

    void setPermissions(const ScreenLookupPermissions &p);
    void setHotkeyStatus(HotkeyStatus s);
    void setHealth(const HotkeyHealth &h);
    void setIssue(const std::optional<ScreenLookupIssue> &issue);
    void setScreenRecordingRequested(bool on);

    QPointer<DictionarySettingsService> m_dictionarySettings;
    std::function<bool()> m_isPlaying;
    QPointer<SignedInFlag> m_signedIn;
    QPointer<MdictService> m_mdict;
    std::function<bool()> m_isMinorMode;
    std::function<void()> m_openDictionarySettings;
    QPointer<MethodChannelScreenLookupPlatform> m_platform;
    QPointer<DictQuery> m_query;
    QPointer<ScreenLookupSettings> m_settings;
    QPointer<WordPronouncer> m_pronouncer;
    Options m_options;
    Clock *m_clock = nullptr;
    std::unique_ptr<Ticker> m_ticker;
    QList<QMetaObject::Connection> m_watchers;
    bool m_closed = false;

    ScreenLookupPermissions m_permissions;
    HotkeyStatus m_hotkeyStatus = HotkeyStatus::Ok;
    HotkeyHealth m_health;
    std::optional<ScreenLookupIssue> m_issue;
    bool m_screenRecordingRequested = false;
    quint64 m_configGeneration = 0;

    // The panel's lookup.
    std::optional<QString> m_word;
    QList<HistoryItem> m_history;
    std::optional<DictEntry> m_entry;
    std::optional<DictErrorKind> m_errorKind;
    bool m_loading = false;
    bool m_resourceMissing = false;
    bool m_dark = false;
    qint64 m_generation = 0;
    bool m_llm = false;
    bool m_exact = false;
    std::optional<QString> m_lastSpoken;
    std::optional<QString> m_interactionScript;
    bool m_scriptLoaded = false;
    std::optional<QString> m_mdictHtml;

    // Health and alerts.
    std::optional<qint64> m_secureInputSinceMs;
    std::optional<QString> m_secureInputHolder;
    bool m_resumed = true;
    int m_settingsVisible = 0;
    std::optional<QString> m_alertingKey;
    QSet<QString> m_alertedKeys;
};
