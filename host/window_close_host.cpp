/*
 * Decides what happens when the main window is asked to close. An event filter on the window
 * passes a Close event to handleClose(), which acts on m_behaviour as set by the channel's
 * "configure" call; a close it takes over is swallowed. m_quitting switches that off, so it has to
 * be set before a quit starts closing windows. m_hiddenByClose records that the window went behind
 * the tray; together with the lookup state it decides in updateStatusItem() whether the icon
 * stays.
 */
#include "window_close_host.h"

#include "channel_names.h"
#include "linux/status_notifier_item.h"
#include "method_channel.h"
#include "shell/localization/localization_service.h"

#include <QCloseEvent>
#include <QGuiApplication>

WindowCloseHost::WindowCloseHost(ChannelMessenger *messenger, QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_channel(new MethodChannel(messenger, ChannelNames::windowClose, ChannelSide::Host, this))
{
    if (m_window)
        m_window->installEventFilter(this);
    // An application quit closes every window first; that close must not be taken over.
    if (qApp)
        qApp->installEventFilter(this);
    m_channel->setMethodCallHandler(
        [this](const QString &method, const QVariant &args, const MethodReply &reply) {
            if (method == QLatin1String("configure")) {
                if (args.typeId() != QMetaType::QString) {
                    reply(MethodResult::error(
                        QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("configure takes a text")));
                    return;
                }
                // Any text is accepted. One that handleClose() does not know acts like no
                // configuration at all.
                m_behaviour = args.toString();
                updateStatusItem();
                reply(MethodResult::success());
            } else if (method == QLatin1String("hide")) {
                hideToTray();
                reply(MethodResult::success());
            } else if (method == QLatin1String("trayAvailable")) {
                reply(MethodResult::success(StatusNotifierItem::trayAvailable()));
            } else if (method == QLatin1String("quit")) {
                // Answer first: quit() may run the injected quit function right here, while the
                // reply only needs to be queued.
                reply(MethodResult::success());
                quit();
            } else {
                reply(MethodResult::notImplemented());
            }
        });
}

bool WindowCloseHost::handleClose()
{
    if (m_behaviour == QLatin1String("tray")) {
        hideToTray();
        return true;
    }
    if (m_behaviour == QLatin1String("quit")) {
        quit();
        return true;
    }
    if (m_behaviour == QLatin1String("ask")) {
        // Nobody on the library's side to ask: close as if unconfigured, never get stuck open.
        QPointer<WindowCloseHost> self(this);
        // The call is queued, so handleClose() has already returned true and the Close event is
        // ignored by the time an answer arrives. An implemented "closeRequested" leaves the next
        // step to the library, which can call "hide" or "quit".
        m_channel->invokeMethod(QStringLiteral("closeRequested"), {}, [self](const MethodResult &result) {
            // A "configure" that arrived while the question was under way wins: the late answer
            // then changes nothing.
            if (!self || !result.isNotImplemented() || self->m_behaviour != QLatin1String("ask"))
                return;
            // Clear before closing. close() comes back through eventFilter() into handleClose(),
            // which would ask again without end if "ask" were still set.
            self->m_behaviour.clear();
            if (self->m_window)
                self->m_window->close();
        });
        return true;
    }
    if (m_lookupActive && m_lookupActive()) {
        // Screen lookup keeps working with the window closed; the tray brings it back.
        m_hiddenByClose = true;
        if (m_window)
            m_window->hide();
        updateStatusItem();
        return true;
    }
    return false;
}

bool WindowCloseHost::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == qApp)
        m_quitting = true;
    // m_quitting is tested before handleClose(), because that call already hides the window or
    // starts a quit as it decides.
    if (watched == m_window && event->type() == QEvent::Close && !m_quitting && handleClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowCloseHost::quit()
{
    // Set before the quit begins, so that with "tray" configured the closes it causes are let
    // through instead of hiding the window again.
    m_quitting = true;
    if (m_quit)
        m_quit();
    else
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void WindowCloseHost::ensureTray()
{
    // Made on first need and then kept. Later calls come here just to refresh the texts, which are
    // looked up anew each time.
    if (!m_tray) {
        m_tray = new StatusNotifierItem(QDBusConnection::sessionBus(), this);
        connect(m_tray, &StatusNotifierItem::activated, this, &WindowCloseHost::showWindow);
        connect(m_tray, &StatusNotifierItem::quitRequested, this, &WindowCloseHost::quit);
    }
    const auto text
        = [](const QString &given, const QString &key) { return given.isEmpty() ? translate(key) : given; };
    m_tray->setTitle(text(m_statusName, QStringLiteral("app.name")));
    m_tray->setMenuLabels(text(m_statusShow, QStringLiteral("windowClose.trayMenu.show")),
        text(m_statusQuit, QStringLiteral("windowClose.trayMenu.quit")));
}

void WindowCloseHost::hideToTray()
{
    if (!m_window)
        return;
    ensureTray();
    // The flag is set only when the icon could be shown; a minimised window does not count as
    // hidden by a close.
    if (m_tray->show()) {
        m_hiddenByClose = true;
        m_window->hide();
    } else {
        m_window->showMinimized(); // no tray to come back from: keep it in the task bar
    }
}

void WindowCloseHost::showWindow()
{
    // Cleared before updateStatusItem() below, which then removes the icon unless screen lookup
    // still needs it.
    m_hiddenByClose = false;
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    updateStatusItem();
}

void WindowCloseHost::updateStatusItem()
{
    const bool active = m_lookupActive && m_lookupActive();
    if (!statusItemWanted(active, m_hiddenByClose)) {
        // The item is hidden, not deleted, so its signal connections are still there for the next
        // show.
        if (m_tray)
            m_tray->hide();
        return;
    }
    ensureTray();
    m_tray->show(); // the labels may have changed; a shown item only announces its new menu
}

void WindowCloseHost::setStatusTexts(const QString &name, const QString &show, const QString &quit)
{
    // Texts are only stored here; they reach the icon at the next ensureTray(), for example
    // through updateStatusItem().
    m_statusName = name;
    m_statusShow = show;
    m_statusQuit = quit;
}
