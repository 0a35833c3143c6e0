#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>

class ChannelMessenger;
class MethodChannel;
class StatusNotifierItem;

// Host end of "merlowave/window_close": the library configures what closing the main window
// does ("tray" hides it, "quit" quits, "ask" sends "closeRequested" to the library) and may
// ask to hide or quit. Unconfigured: hide while screen lookup is active, else close.
// Hiding keeps Merlowave running with a tray icon (its menu shows the window or quits); where
// no tray is available the window is minimised instead, and "trayAvailable" tells the library.
class WindowCloseHost : public QObject {
    Q_OBJECT
public:
    WindowCloseHost(ChannelMessenger *messenger, QWindow *window, QObject *parent = nullptr);

    QString behaviour() const { return m_behaviour; } // empty until configured
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }
    void setScreenLookupActive(std::function<bool()> active) { m_lookupActive = std::move(active); }

    // Decides a close of the main window; true when it was taken over (the window stays).
    bool handleClose();
    // Hides the window behind the tray icon, or minimises it without a tray.
    void hideToTray();
    // Brings the window back (the tray's first entry, the library's "showMainWindow").
    void showWindow();
    StatusNotifierItem *trayIcon() const { return m_tray; }

    // The tray icon is there while screen lookup is active or the window is hidden by a close
    // (`statusItemWanted`). Run after either changes; the screen lookup controller runs it after
    // each "configure" and "setAppearance".
    void updateStatusItem();
    static bool statusItemWanted(bool lookupActive, bool hiddenByClose) { return lookupActive || hiddenByClose; }
    bool hiddenByClose() const { return m_hiddenByClose; }
    // The tray's texts in the library's language ("appName", "trayShow", "trayQuit" of the
    // screen lookup appearance); an empty one keeps the built-in text.
    void setStatusTexts(const QString &name, const QString &show, const QString &quit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void quit();
    void ensureTray();
    QPointer<QWindow> m_window;
    StatusNotifierItem *m_tray = nullptr;
    MethodChannel *m_channel;
    QString m_behaviour;
    bool m_quitting = false;
    bool m_hiddenByClose = false;
    QString m_statusName;
    QString m_statusShow;
    QString m_statusQuit;
    std::function<void()> m_quit;
    std::function<bool()> m_lookupActive;
};
