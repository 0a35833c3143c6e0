#pragma once

#include "screen_lookup_hot_key.h"
#include "screen_lookup_hot_key_health.h"
#include "screen_lookup_modifier_tap.h"
#include "screen_lookup_state.h"
#include "screen_word_reader.h"
#include "screen_word_result.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class ChannelMessenger;
class MethodChannel;
class QQmlEngine;
class QWindow;
class ScreenLookupModifierTap;
class ScreenLookupPanelController;
class ScreenWordReader;
class WindowCloseHost;

// The host's screen lookup controller, the host end of "merlowave/screen_lookup": the library
// configures the trigger and sends the card and its look; when the trigger fires this reads the
// word under the pointer (accessibility first, text recognition as the fallback), shows the card
// and asks the library to look the word up. It also keeps the tray's texts and the status-item
// rule in step with the library ("configure", "setAppearance"), through the window-close host.
class SessionAccessibility;

class ScreenLookupPlugin : public QObject {
    Q_OBJECT
public:
    struct Parts {
        std::unique_ptr<ScreenLookupHotKey> hotKey;
        std::unique_ptr<ScreenLookupModifierTap> modifierTap;
        // Its accessibility read runs on the controller's own reader thread.
        std::shared_ptr<ScreenWordReader> reader;
        ScreenLookupHotKeyHealth health;
        // Makes the panel controller on first use (null: the real one on `engine`).
        std::function<std::unique_ptr<ScreenLookupPanelController>()> makePanel;
        QQmlEngine *engine = nullptr;
        // The pointer in Qt's global space (origin top left); null: QCursor::pos().
        std::function<QPointF()> cursor;
        // The height of the first screen; null: the primary screen's (0 without screens).
        std::function<qreal()> primaryScreenHeight;
        // Opens an address outside the app; null: QDesktopServices.
        std::function<void(const QUrl &)> openUrl;
        // Starts the new instance of the app (which waits for this one to end); true when it
        // started. Null: relaunching is not possible and the app keeps running.
        std::function<bool()> startNewInstance;
        // Ends the app; null: a queued QCoreApplication::quit.
        std::function<void()> quit;
        // The session's accessibility switch: accessibility counts as granted only while it is
        // on, and the grant turns it on. Null: granted whenever the reader has a bus.
        std::shared_ptr<SessionAccessibility> sessionAccessibility;
        // Asks the session to expose its applications' accessibility trees; null: the switch.
        std::function<void()> requestAccessibility;
        // Opens the desktop's settings for the permission; null: the desktop's settings program.
        std::function<void(const QString &permission)> openPermissionSettings;
    };

    ScreenLookupPlugin(ChannelMessenger *messenger, QWindow *mainWindow, Parts parts,
        WindowCloseHost *windowClose = nullptr, QObject *parent = nullptr);
    ~ScreenLookupPlugin() override;

    // The real parts on Linux: X11 hot key and modifier tap, AT-SPI and Tesseract reader.
    static Parts linuxParts(QQmlEngine *engine);

    bool isActive() const { return m_active; }
    bool isEnhanced() const { return m_enhanced; }
    bool isRecording() const { return m_recording; }
    bool isReading() const { return m_reading; }
    QStringList hotKeyModifiers() const { return m_hotKeyModifiers; }
    qint64 hotKeyUsage() const { return m_hotKeyUsage; }
    std::optional<QString> tapKey() const { return m_tapKey; }
    // The value of the last "configure": closing the last window keeps the app running.
    static bool keepsRunningWhenClosed() { return s_keepsRunningWhenClosed; }

    // Null until a card or a toast first needs it (its QML is compiled then, not at start-up);
    // "setAppearance" is kept and handed to it when it is made.
    ScreenLookupPanelController *panelIfMade() const { return m_panel.get(); }
    ScreenLookupPanelController *panel();

    // What either trigger runs: the checks, then the read (public for tests and tools).
    void onTrigger();

Q_SIGNALS:
    // A read's outcome was handled (tests wait on it); `kind` as ScreenWordResult::kindName.
    void readFinished(const QString &kind);

private:
    void handle(const QString &method, const QVariant &arguments, const std::function<void(QVariant)> &reply,
        bool &known);
    QString configure(const QVariantMap &arguments);
    ScreenLookupHotKeyStatus applyHotKey();
    QVariantMap health() const;
    QVariantMap permissions() const;
    void requestPermission(const QString &permission);
    void relaunch();
    void handleAccessibilityResult(const ScreenWordResult &result, QPointF cursor, QPoint readPoint);
    void handleRecognizedResult(const ScreenWordResult &result, QPointF cursor);
    void present(const QString &word, QPointF cursor);
    void toast(const QString &key, QPointF cursor);
    void updateStatusItem();
    bool isOwnWindow(QPointF cursor) const;
    QPointF lookupPoint(QPointF cursor) const;

    Parts m_parts;
    MethodChannel *m_channel = nullptr;
    QPointer<QWindow> m_window;
    QPointer<WindowCloseHost> m_windowClose;
    std::unique_ptr<ScreenLookupPanelController> m_panel;
    ScreenLookupAppearance m_appearance; // the library's last, for a panel made later
    QThreadPool m_readerThread;

    bool m_active = false;
    bool m_enhanced = false;
    bool m_recording = false;
    QStringList m_hotKeyModifiers;
    qint64 m_hotKeyUsage = 0;
    std::optional<QString> m_tapKey;
    bool m_reading = false;

    static inline bool s_keepsRunningWhenClosed = false;
};
