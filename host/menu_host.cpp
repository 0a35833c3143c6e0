/*
 * Turns a help key press in the watched window, or a direct call, into one "openAboutPage" channel
 * call, after the window has been brought forward.
 */
#include "menu_host.h"

#include "channel_names.h"
#include "method_channel.h"

#include <QKeyEvent>
#include <QKeySequence>

MenuHost::MenuHost(ChannelMessenger *messenger, QWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_channel(new MethodChannel(messenger, ChannelNames::macosMenu, ChannelSide::Host, this))
{
    if (m_window)
        m_window->installEventFilter(this);
}

void MenuHost::openAboutPage()
{
    // The pointer clears itself when the window is destroyed; from then on nothing is sent.
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    m_channel->invokeMethod(QStringLiteral("openAboutPage"));
}

bool MenuHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::HelpContents)) {
            openAboutPage();
            // Consumes the press, so the window does not handle it as well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
