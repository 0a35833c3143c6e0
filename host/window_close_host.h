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
    StatusNotifierItem *trayIcon() const { return m_tray; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void quit();
    void showWindow();
    QPointer<QWindow> m_window;
    StatusNotifierItem *m_tray = nullptr;
    MethodChannel *m_channel;
    QString m_behaviour;
    bool m_quitting = false;
    std::function<void()> m_quit;
    std::function<bool()> m_lookupActive;
};
